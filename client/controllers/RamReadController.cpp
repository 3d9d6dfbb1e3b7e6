/*
 * Reads a run of 16-bit words from the IC RAM of one slot with a single ReadRam command. The
 * command is built and parsed by two lambdas passed to executeCommand. The decoder fills a local
 * map that the call returns.
 */
#include "client/controllers/RamReadController.h"

RamReadController::RamReadController(DkStack& stack) : stack(stack) {}

std::map<uint16_t, uint16_t> RamReadController::ramRead(uint16_t address, uint16_t length, uint8_t slot)
{
    std::map<uint16_t, uint16_t> words;
    DkEncoder encoder = [slot, address, length](DataBuffer& buffer) {
        buffer.add(slot);
        buffer.add(address);
        buffer.add(length);
        return true;
    };
    // `words` is captured by reference, so this decoder must not outlive the call.
    DkDecoder decoder = [address, length, &words](DataReader& reader) {
        // Two leading bytes that carry nothing for the program.
        if (!dataReaderSkip(&reader, 2)) {
            return false;
        }
        // Integer division drops an odd byte. For example, address 0xFFFE with length 6 gives
        // three words, keyed 0xFFFE, 0xFFFF and 0x0000.
        for (uint16_t i = 0; i < length / 2; ++i) {
            uint16_t value = 0;
            if (!dataReaderReadUint16(&reader, &value)) {
                return false;
            }
            words[static_cast<uint16_t>(address + i)] = value;
        }
        return true;
    };
    stack.executeCommand(CommandId_ReadRam, &encoder, &decoder, std::nullopt, false);
    return words;
}
