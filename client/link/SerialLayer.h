#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/link/DkIds.h"
#include "client/link/Layer.h"

struct SerialParameters {
    std::string port;
    uint32_t baud;
    uint8_t byteSize;
    int32_t stopBits;     // 0 one, 1 two, 2 one and a half
    int32_t parity;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t flowControl;  // 0 none, 1 hardware, 2 software
};

// Bottom layer of a serial stack: the port, a reader thread that hands every
// chunk upward, and exactly one link-loss indication per open port.
class SerialLayer : public AbstractLayer {
public:
    SerialLayer();
    ~SerialLayer() override;

    void setParameters(const SerialParameters& parameters);
    // How long a send may wait for the port to pass its frame on to the
    // device. A frame still queued by then fails its send, and the link is
    // given up: part of it may have left, and the kit would read the next
    // frame as the rest of this one.
    void setSendTimeout(std::chrono::milliseconds timeout);

    bool connect() override;
    bool disconnect() override;
    bool send(std::vector<uint8_t>& data) override;

    class Impl;

protected:
    // The bytes written to the port that it has not passed on yet, as the
    // system counts them on `portFd`, a descriptor of the port's node. A
    // test overrides it to have a port that never drains.
    virtual int bytesQueuedForOutput(int portFd) const;

private:
    std::unique_ptr<Impl> impl_;
    SerialParameters parameters_;
    // A write waits no longer than a request waits for its answer by default.
    std::chrono::milliseconds sendTimeout_ = kDefaultRequestTimeout;
};
