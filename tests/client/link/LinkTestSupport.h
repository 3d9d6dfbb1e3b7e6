#pragma once

// In-memory layers for driving the link chain in tests.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "client/link/Layer.h"
#include "tests/client/link/Frames.h"

namespace test {

// Bottom of a test chain: records what goes down, injects what comes up.
class FakePhysicalLayer : public AbstractLayer {
public:
    FakePhysicalLayer() : AbstractLayer("FAKE") {}

    // Where the next connect() loses the link, as a receive thread that sees
    // the peer go at once would: before this layer's connect has ended, or
    // after it, while the layers above are still opening.
    enum class LossWhileConnecting { None, BeforeThisLayerIsUp, AfterThisLayerIsUp };

    bool connect() override
    {
        const LossWhileConnecting loss = std::exchange(lossWhileConnecting_, LossWhileConnecting::None);
        beginConnect();
        if (loss == LossWhileConnecting::BeforeThisLayerIsUp) {
            disconnectIndication();
        }
        const bool connected = endConnect(true);
        if (loss == LossWhileConnecting::AfterThisLayerIsUp) {
            disconnectIndication();
        }
        return connected;
    }
    void loseLinkDuringNextConnect(LossWhileConnecting where) { lossWhileConnecting_ = where; }
    bool disconnect() override
    {
        setConnected(false);
        return true;
    }
    bool send(std::vector<uint8_t>& data) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        sent_.push_back(data);
        changed_.notify_all();
        return acceptSends_;
    }

    void inject(Bytes bytes) { AbstractLayer::receive(bytes); }
    void loseLink() { disconnectIndication(); }

    void refuseSends()
    {
        std::lock_guard<std::mutex> guard(lock_);
        acceptSends_ = false;
    }
    std::vector<Bytes> sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    // Waits until `count` frames have gone down; returns the last one.
    Bytes waitSent(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return sent_.size() >= count; });
        return sent_[count - 1];
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Bytes> sent_;
    bool acceptSends_ = true;
    LossWhileConnecting lossWhileConnecting_ = LossWhileConnecting::None;
};

// Top of a test chain: records what the layer below delivers.
class RecordingUpperLayer : public AbstractLayer {
public:
    RecordingUpperLayer() : AbstractLayer("UP") {}
    bool receive(std::vector<uint8_t>& data) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back(data);
        return true;
    }
    std::vector<Bytes> received()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    std::mutex lock_;
    std::vector<Bytes> received_;
};

}  // namespace test
