#include "client/controllers/FifoController.h"

FifoController::FifoController(DkStack& stack) : stack(stack) {}

uint16_t FifoController::fifoGetDepth(uint8_t slotId)
{
    uint16_t depth = 0;
    DkEncoder encoder = [slotId](DataBuffer& buffer) {
        buffer.add(slotId);
        return true;
    };
    DkDecoder decoder = [&depth](DataReader& reader) { return dataReaderReadUint16(&reader, &depth); };
    stack.executeCommand(CommandId_GetFifoDepth, &encoder, &decoder, std::nullopt, false);
    return depth;
}

void FifoController::fifoSetDepth(uint8_t slotId, uint16_t depth)
{
    DkEncoder encoder = [slotId, depth](DataBuffer& buffer) {
        buffer.add(slotId);
        buffer.add(depth);
        return true;
    };
    stack.executeCommand(CommandId_SetFifoDepth, &encoder, nullptr, std::nullopt, false);
}
