#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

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
    // How long a send may wait while the port takes none of its frame's
    // bytes and passes none on to the device; each byte taken or passed on
    // starts the wait anew, so a device busy a moment gets the whole frame.
    // Nothing of the frame taken by then: the send fails and the link stays.
    // Part or all of it taken but not passed on: the send fails and the link
    // is given up, since the kit would read the next frame as the rest of
    // this one.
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
    // Writes what the port takes at once of the `size` bytes at `data`, on
    // `portFd`, a descriptor of the port's node that does not block: the
    // count taken, or -1 with errno (EAGAIN: no room now). A test overrides
    // it to have a port that takes little or nothing.
    virtual ssize_t writeToPort(int portFd, const uint8_t* data, size_t size);

private:
    std::unique_ptr<Impl> impl_;
    SerialParameters parameters_;
    // A write waits no longer than a request waits for its answer by default.
    std::chrono::milliseconds sendTimeout_ = kDefaultRequestTimeout;
};
