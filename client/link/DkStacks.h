#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/link/BaseDkStack.h"
#include "client/link/SerialLayer.h"
#include "client/link/TcpLayer.h"

// A kit on a serial port: 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
class SerialDkStack : public BaseDkStack {
public:
    SerialDkStack(const std::string& port, TimerService& timerService);
    ~SerialDkStack() override;
    std::string getConnectionInfos() const override;

private:
    SerialLayer serialLayer_;
    std::string port_;
};

// A kit reached over TCP (IPv4).
class TcpDkStack : public BaseDkStack {
public:
    TcpDkStack(const std::string& host, uint16_t port, TimerService& timerService);
    ~TcpDkStack() override;
    std::string getConnectionInfos() const override;

private:
    TcpLayer tcpLayer_;
    std::string endpoint_;
};
