/*
 * Writes the haptic-button records' big-endian wire forms into a request payload. The records
 * nest: a configuration holds actions, and an action holds a sensing record and a waveform. Each
 * composite record writes through appendWhole into a scratch buffer, so a length or
 * missing-waveform error thrown at any depth leaves the caller's buffer as it was.
 */
#include "client/controllers/ButtonConfig.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t kMaxCount = std::numeric_limits<uint16_t>::max();

// The two bytes every waveform's wire form starts with.
void addKind(DataBuffer& buffer, uint8_t first, uint8_t second)
{
    buffer.add(first);
    buffer.add(second);
}

// Appends what `write` puts into a scratch buffer, or nothing when it throws.
template <typename Write>
void appendWhole(DataBuffer& buffer, Write&& write)
{
    // Nothing reaches `buffer` until `write` has returned, so an exception from `write` skips the
    // add below.
    DataBuffer scratch(DataBuffer::MSB_FIRST);
    write(scratch);
    buffer.add(scratch, false);
}

}  // namespace

void SensingConfig::encode(DataBuffer& buffer) const
{
    buffer.add(sensingByte1);
    buffer.add(sensingWord2);
    buffer.add(sensingWord1);
    buffer.add(sensingByte2);
}

SynthCtrlWaveform::SynthCtrlWaveform(const DataBuffer& bytes)
{
    data.add(bytes, false);
}

void SynthCtrlWaveform::encode(DataBuffer& buffer) const
{
    const size_t size = data.getBuffer().size();
    // Checked before the kind bytes are added, so a 65536-byte waveform throws with nothing
    // written; 65535 bytes still pass.
    if (size > kMaxCount) {
        throw std::length_error("Synthesizer waveform of " + std::to_string(size) + " bytes exceeds 65535 bytes");
    }
    addKind(buffer, 0, 1);
    buffer.add(data, true);
}

void FifoCtrlWaveform::encode(DataBuffer& buffer) const
{
    addKind(buffer, 2, 3);
    buffer.add(fifoWord1);
    buffer.add(fifoWord2);
    buffer.add(fifoLong);
    buffer.add(fifoWord3);
}

void ButtonAction::encode(DataBuffer& buffer) const
{
    if (!waveform) {
        throw std::invalid_argument("Button action without waveform");
    }
    appendWhole(buffer, [this](DataBuffer& scratch) {
        scratch.add(actionFlag1);
        scratch.add(actionFlag2);
        scratch.add(sensing);
        scratch.add(*waveform);
    });
}

void HapticButtonConfig::encode(DataBuffer& buffer) const
{
    // The cast to uint16_t below is exact only because of this check. All actions are encoded into
    // one scratch buffer, so a single failing action discards the whole configuration.
    if (actions.size() > kMaxCount) {
        throw std::length_error("Button configuration of " + std::to_string(actions.size()) +
                                " actions exceeds 65535 actions");
    }
    appendWhole(buffer, [this](DataBuffer& scratch) {
        scratch.add(configByte);
        scratch.add(static_cast<uint16_t>(actions.size()));
        for (const ButtonAction& action : actions) {
            scratch.add(action);
        }
    });
}
