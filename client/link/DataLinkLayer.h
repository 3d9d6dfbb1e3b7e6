#pragma once

#include <atomic>
#include <chrono>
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
    // of one connection never combine with bytes of another.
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
        // Drops a partial frame and its timer; the next byte is looked at as a sync byte.
        void restart();

    private:
        void reset();
        void startFrameTimer();
        void stopFrameTimer();

        State state_ = SYNC;
        std::mutex lock_;
        std::vector<uint8_t> buffer_;
        uint16_t length_ = 0;
        std::shared_ptr<Timer> frameTimer_;
        std::chrono::milliseconds frameTimeout_;
        // Set by the frame timeout, honoured before the next byte: the
        // timeout must not wait for the lock held while the timer is driven.
        std::atomic<bool> expired_{false};
    };

private:
    std::unique_ptr<DataLinkReceiver> receiver_;
};
