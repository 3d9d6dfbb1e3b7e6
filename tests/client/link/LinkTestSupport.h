#pragma once

// In-memory layers and frame builders for driving the link chain in tests.
// Frames are built here independently of the program's own framing code.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client/link/Layer.h"

namespace test {

using Bytes = std::vector<uint8_t>;

inline uint16_t referenceCrc(const Bytes& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1189) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline Bytes frameOf(const Bytes& payload)
{
    Bytes frame{0xE7, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    uint16_t crc = referenceCrc(payload);
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

inline Bytes messageOf(uint8_t seq, uint8_t flags, uint8_t id, const Bytes& payload)
{
    Bytes message{0x10, seq, flags, id, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Bottom of a test chain: records what goes down, injects what comes up.
class FakePhysicalLayer : public AbstractLayer {
public:
    FakePhysicalLayer() : AbstractLayer("FAKE") {}

    bool connect() override
    {
        setConnected(true);
        return true;
    }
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
