#pragma once

// In-memory layers for driving the link chain in tests.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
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
        ReceiveSide linkGone = ReceiveSide::Unaware;
        {
            std::lock_guard<std::mutex> guard(lock_);
            sent_.push_back(data);
            changed_.notify_all();
            if (!linkGoneOnNextSend_) {
                return acceptSends_;
            }
            linkGoneOnNextSend_ = false;
            linkGone = receiveSide_;
        }
        if (linkGone == ReceiveSide::SeesItFirst) {
            std::thread([this] { disconnectIndication(); }).join();
        }
        const bool sent = sendResult(Written::LINK_GONE);
        if (linkGone == ReceiveSide::SeesItAfter) {
            std::thread([this] { disconnectIndication(); }).join();
        }
        return sent;
    }

    // The next send finds the link gone, as a write to a peer that has reset
    // the connection does. The receive thread may see the same loss: before
    // the write has failed, or after.
    enum class ReceiveSide { Unaware, SeesItFirst, SeesItAfter };
    void loseLinkOnNextSend(ReceiveSide receiveSide = ReceiveSide::Unaware)
    {
        std::lock_guard<std::mutex> guard(lock_);
        linkGoneOnNextSend_ = true;
        receiveSide_ = receiveSide;
    }

    void inject(Bytes bytes) { AbstractLayer::receive(bytes); }
    void loseLink() { disconnectIndication(); }
    // A receive thread that has seen the link go, half-way: this layer knows,
    // the layers above hear of it only at passLossUp().
    void loseLinkBelowOnly() { markDisconnected(); }
    void passLossUp() { upper()->disconnectIndication(); }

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
    bool linkGoneOnNextSend_ = false;
    ReceiveSide receiveSide_ = ReceiveSide::Unaware;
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
