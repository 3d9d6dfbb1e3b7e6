#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

    bool connect() override;
    bool disconnect() override;
    bool send(std::vector<uint8_t>& data) override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    SerialParameters parameters_;
};
