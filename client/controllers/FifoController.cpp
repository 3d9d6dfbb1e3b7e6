#include "client/controllers/FifoController.h"

#include "client/controllers/RequestHelpers.h"

FifoController::FifoController(DkStack& stack) : stack(stack) {}

uint16_t FifoController::fifoGetDepth(uint8_t slotId)
{
    uint16_t depth = 0;
    DkEncoder encoder = fieldsEncoder(slotId);
    DkDecoder decoder = [&depth](DataReader& reader) { return dataReaderReadUint16(&reader, &depth); };
    stack.executeCommand(CommandId_GetFifoDepth, &encoder, &decoder, std::nullopt, false);
    return depth;
}

void FifoController::fifoSetDepth(uint8_t slotId, uint16_t depth)
{
    sendFields(stack, CommandId_SetFifoDepth, slotId, depth);
}
