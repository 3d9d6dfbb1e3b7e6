#pragma once

#include <cstdint>
#include <map>

#include "client/link/DkStack.h"

// The levels of the kit's GPIO pins, read with one device command.
class GpioController {
public:
    // Pin number -> level flag, in ascending pin order.
    using DkGpioStatus = std::map<uint8_t, bool>;

    // Sends nothing.
    explicit GpioController(DkStack& stack);

    // Every pin the kit reports; a pin reported twice keeps its later level.
    // Throws RequestError.
    DkGpioStatus getGpioStatus();

private:
    DkStack& stack;
};
