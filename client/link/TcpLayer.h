#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/link/DkIds.h"
#include "client/link/Layer.h"

// Bottom layer of a TCP stack: one IPv4 client connection, a receive thread
// that hands every chunk upward, and one link-loss indication when the peer
// closes the connection (unless the layer itself is closing it).
class TcpLayer : public AbstractLayer {
public:
    TcpLayer();
    ~TcpLayer() override;

    void setParameters(const std::string& host, unsigned short port);
    // How long a send may wait while the connection shows no sign that the
    // kit takes its bytes (none taken into the socket, none leaving it, none
    // acknowledged); each sign starts the wait anew, so a slow kit that keeps
    // reading gets the whole frame. Nothing taken by then: the send fails and
    // the link stays. Part of a frame taken: the send fails and the link is
    // lost (the kit would read the next frame as the rest of this one).
    void setSendTimeout(std::chrono::milliseconds timeout);

    bool connect() override;
    bool disconnect() override;
    bool send(std::vector<uint8_t>& data) override;

private:
    class Impl;
    std::string host_;
    uint16_t port_ = 0;
    // A write waits no longer than a request waits for its answer by default.
    std::chrono::milliseconds sendTimeout_ = kDefaultRequestTimeout;
    std::unique_ptr<Impl> impl_;
};
