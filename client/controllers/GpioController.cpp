/*
 * Reads every pin's level with one command whose answer is a count followed by (pin, level) pairs.
 */
#include "client/controllers/GpioController.h"

GpioController::GpioController(DkStack& stack) : stack(stack) {}

GpioController::DkGpioStatus GpioController::getGpioStatus()
{
    DkGpioStatus status;
    DkDecoder decoder = [&status](DataReader& reader) {
        size_t count = 0;
        if (!dataReaderReadArraySize(&reader, &count)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            uint8_t pin = 0;
            bool level = false;
            // A pair that is cut short fails the whole decode.
            if (!dataReaderReadUint8(&reader, &pin) || !dataReaderReadBool(&reader, &level)) {
                return false;
            }
            status.insert_or_assign(pin, level);
        }
        return true;
    };
    stack.executeCommand(CommandId_GetGpioStatus, nullptr, &decoder, std::nullopt, false);
    // The decoder fills status during executeCommand, so the map is complete here.
    return status;
}
