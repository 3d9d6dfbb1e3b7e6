/*
 * Each method is one device command: the getter sends the slot id and returns the 16-bit answer,
 * the setter sends slot id then depth.
 */
#include "client/controllers/FifoController.h"

#include "client/controllers/RequestHelpers.h"

FifoController::FifoController(DkStack& stack) : stack(stack) {}

uint16_t FifoController::fifoGetDepth(uint8_t slotId)
{
    return requestValue<uint16_t>(stack, CommandId_GetFifoDepth, slotId);
}

void FifoController::fifoSetDepth(uint8_t slotId, uint16_t depth)
{
    sendFields(stack, CommandId_SetFifoDepth, slotId, depth);
}
