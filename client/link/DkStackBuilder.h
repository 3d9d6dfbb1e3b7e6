#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/link/DkStack.h"
#include "client/link/TimerService.h"

// Makes stacks that all use one timer service; they start closed.
class DkStackBuilder {
public:
    explicit DkStackBuilder(TimerService& timerService) : timerService_(timerService) {}

    std::unique_ptr<DkStack> buildSerialDkStack(const std::string& port) const;
    std::unique_ptr<DkStack> buildTcpDkStack(const std::string& host, uint16_t port) const;

private:
    TimerService& timerService_;
};
