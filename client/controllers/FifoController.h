#pragma once

#include <cstdint>

#include "client/link/DkStack.h"

// The FIFO depth of a slot. Each call is one device command and throws
// RequestError when it fails. Keeps no state.
class FifoController {
public:
    explicit FifoController(DkStack& stack);

    uint16_t fifoGetDepth(uint8_t slotId);
    void fifoSetDepth(uint8_t slotId, uint16_t depth);

private:
    DkStack& stack;
};
