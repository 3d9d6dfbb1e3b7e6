/*
 * Builds each HTOL command's payload and decodes its answer with lambdas passed to
 * DkStack::executeCommand. The lambdas capture their inputs and outputs by reference, so the
 * results are filled during the call. Lists go out as a 16-bit count followed by their elements.
 * Answers are read field by field, and any short read makes the decoder return false. Only
 * driverInit passes its own timeout.
 */
#include "client/controllers/HtolController.h"

#include "client/controllers/RequestHelpers.h"

namespace {

// Counts travel in 16 bits. A list longer than that cannot wrap on the wire:
// its payload is beyond what one frame carries, and the link refuses to send it.
uint16_t wireCount(size_t size)
{
    return static_cast<uint16_t>(size);
}

// IC index, active flag, ESN; the error text only for an IC that did not
// come up.
bool readInitResult(DataReader& reader, HtolController::HtolInitResult& result)
{
    if (!dataReaderReadUint8(&reader, &result.icIndex) || !dataReaderReadBool(&reader, &result.active) ||
        !reader.read(result.esn)) {
        return false;
    }
    // For an active IC, || skips the second read, so error stays empty.
    return result.active || reader.read(result.error);
}

}  // namespace

HtolController::HtolController(DkStack& stack) : stack(stack)
{
}

std::vector<HtolController::HtolInitResult> HtolController::driverInit(const std::vector<uint8_t>& icIndexes)
{
    std::vector<HtolInitResult> results;
    DkEncoder encoder = [&icIndexes](DataBuffer& buffer) {
        // No list at all, not even a count, asks for every IC.
        if (!icIndexes.empty()) {
            // Example: indexes {2, 5} go out as count 2, then bytes 2 and 5.
            buffer.add(wireCount(icIndexes.size()));
            for (uint8_t index : icIndexes) {
                buffer.add(index);
            }
        }
        return true;
    };
    DkDecoder decoder = [&results](DataReader& reader) {
        size_t count = 0;
        if (!dataReaderReadArraySize(&reader, &count)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            HtolInitResult result;
            if (!readInitResult(reader, result)) {
                return false;
            }
            results.push_back(std::move(result));
        }
        return true;
    };
    // Only this command waits for the timeout from dkCommandTimeout; the other commands here pass
    // std::nullopt.
    stack.executeCommand(CommandId_HtolDriverInit, &encoder, &decoder, dkCommandTimeout(CommandId_HtolDriverInit),
                         false);
    return results;
}

HtolGetResponse HtolController::getResult(uint8_t icIndex)
{
    HtolGetResponse response;
    DkEncoder encoder = [icIndex](DataBuffer& buffer) {
        buffer.add(icIndex);
        return true;
    };
    // The sensing time comes after the samples.
    DkDecoder decoder = [&response](DataReader& reader) {
        size_t count = 0;
        // The fixed header comes in wire order: IC status, interrupt status, play time, data
        // offset, then the sample count.
        if (!dataReaderReadUint16(&reader, &response.icStatus) ||
            !dataReaderReadUint16(&reader, &response.interruptStatus) ||
            !dataReaderReadUint16(&reader, &response.playTime) ||
            !dataReaderReadInt32(&reader, &response.dataOffsetMv) || !dataReaderReadArraySize(&reader, &count)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            int16_t value = 0;
            uint16_t timeDelta = 0;
            if (!dataReaderReadInt16(&reader, &value) || !dataReaderReadUint16(&reader, &timeDelta)) {
                return false;
            }
            // Both arrays grow together, one entry per pair, which keeps them the same length.
            response.dataArray.push_back(value);
            response.timeDeltaArray.push_back(timeDelta);
        }
        return dataReaderReadUint16(&reader, &response.sensingTime);
    };
    // Uses the link's default wait, as getTemperature, setState and icReset do.
    stack.executeCommand(CommandId_HtolGetResult, &encoder, &decoder, std::nullopt, false);
    return response;
}

float HtolController::getTemperature()
{
    int32_t milliDegrees = 0;
    DkDecoder decoder = [&milliDegrees](DataReader& reader) { return dataReaderReadInt32(&reader, &milliDegrees); };
    stack.executeCommand(CommandId_HtolTemperature, nullptr, &decoder, std::nullopt, false);
    // The kit reports thousandths of a degree: 25500 becomes 25.5. The division is done in double,
    // then the result is narrowed to float.
    return static_cast<float>(milliDegrees / 1000.0);
}

std::vector<bool> HtolController::setState(const std::vector<IcState>& states, int vAmpMv, uint32_t frequencyMilliHz,
                                           uint16_t samples, uint32_t timeoutMs, uint32_t senseTimeMs,
                                           uint32_t playTimeMs, uint32_t idleTimeMs)
{
    std::vector<bool> flags;
    DkEncoder encoder = [&](DataBuffer& buffer) {
        // Cast to int32, so the voltage takes four bytes whatever the width of int.
        buffer.add(static_cast<int32_t>(vAmpMv));
        buffer.add(frequencyMilliHz);
        buffer.add(samples);
        buffer.add(timeoutMs);
        buffer.add(senseTimeMs);
        buffer.add(playTimeMs);
        buffer.add(idleTimeMs);
        // The count goes through wireCount, then one byte per state; all the timing fields come
        // before the list.
        buffer.add(wireCount(states.size()));
        for (IcState state : states) {
            buffer.add(static_cast<uint8_t>(state));
        }
        return true;
    };
    DkDecoder decoder = [&flags, &states](DataReader& reader) {
        size_t count = 0;
        // A flag per state sent, no fewer and no more: flags cannot be
        // matched to states otherwise.
        if (!dataReaderReadArraySize(&reader, &count) || count != states.size()) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            bool flag = false;
            if (!dataReaderReadBool(&reader, &flag)) {
                return false;
            }
            // Flags are kept in the order received, so flags[i] answers states[i].
            flags.push_back(flag);
        }
        return true;
    };
    stack.executeCommand(CommandId_HtolSetState, &encoder, &decoder, std::nullopt, false);
    return flags;
}

bool HtolController::icReset(uint16_t icNumber)
{
    // icNumber goes out as a 16-bit field, and the answer is asked for as a bool.
    return requestValue<bool>(stack, CommandId_HtolIcReset, icNumber);
}
