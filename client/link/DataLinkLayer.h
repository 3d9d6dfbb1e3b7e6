#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "client/link/Layer.h"
#include "client/link/TimerService.h"
#include "client/link/c/helpers.h"

// Frames each message on the way down (0xE7, 16-bit length, payload, CRC-16
// of the payload) and reassembles frames from arbitrary chunks on the way up,
// resynchronising after garbage and abandoning frames that stop arriving.
class DataLinkLayer : public AbstractLayer {
public:
    static constexpr uint8_t kSyncByte = 0xE7;
    static constexpr std::chrono::milliseconds kDefaultFrameTimeout{2000};

    DataLinkLayer(TimerService& timerService, std::chrono::milliseconds frameTimeout);
    ~DataLinkLayer() override;

    // A new connection and a lost one both leave the receiver clean: bytes
    // of one connection never combine with bytes of another. Connecting
    // closes the layers below first, so that no receive thread of the last
    // link is left to hand on bytes to the next one.
    bool connect() override;
    void disconnectIndication() override;
    bool send(std::vector<uint8_t>& data) override;
    bool receive(std::vector<uint8_t>& data) override;

    class DataLinkReceiver : public TimerHandler {
    public:
        enum State : int { SYNC = 0, LENGTH = 1, DATA = 2 };

        DataLinkReceiver(TimerService& timerService, std::chrono::milliseconds frameTimeout);
        ~DataLinkReceiver() override;

        void processBytes(DataReaderCtx& reader, Layer& upper);
        void onTimerEvent(Timer& timer) override;
        // Drops a partial frame; the next byte is looked at as a sync byte.
        void restart();

    private:
        using Clock = std::chrono::steady_clock;
        // Values of frameStart_ that are no start time.
        static constexpr Clock::rep kNoFrame = std::numeric_limits<Clock::rep>::min();
        static constexpr Clock::rep kExpired = kNoFrame + 1;

        void reset();
        void beginFrame();
        void endFrame();

        State state_ = SYNC;
        std::mutex lock_;
        std::vector<uint8_t> buffer_;
        uint16_t length_ = 0;
        std::shared_ptr<Timer> frameTimer_;
        std::chrono::milliseconds frameTimeout_;
        // The frame timer is not driven per frame: each frame keeps its start
        // time here, and one countdown at a time looks at it when it runs out,
        // expiring the frame that is then too old or counting down the rest
        // of its time. The timeout marks the frame expired rather than taking
        // the lock, and the next byte honours the mark.
        std::atomic<Clock::rep> frameStart_{kNoFrame};
        std::atomic<bool> timerArmed_{false};
    };

private:
    std::unique_ptr<DataLinkReceiver> receiver_;
};
