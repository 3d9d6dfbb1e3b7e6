#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/link/Layer.h"

// Bottom layer of a TCP stack: one IPv4 client connection, a receive thread
// that hands every chunk upward, and one link-loss indication when the peer
// closes the connection (unless the layer itself is closing it).
class TcpLayer : public AbstractLayer {
public:
    TcpLayer();
    ~TcpLayer() override;

    void setParameters(const std::string& host, unsigned short port);

    bool connect() override;
    bool disconnect() override;
    bool send(std::vector<uint8_t>& data) override;

private:
    class Impl;
    std::string host_;
    uint16_t port_ = 0;
    std::unique_ptr<Impl> impl_;
};
