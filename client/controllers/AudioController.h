#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "client/link/DkStack.h"

// The audio mode of one output channel; the kit gives the three values no names.
enum class AudioMode : int32_t {
    Mode1 = 1,
    Mode2 = 2,
    Mode3 = 3,
};

// How one output channel plays in the kit's audio mode.
struct AudioModeConfig {
    uint8_t channel = 0;
    AudioMode mode = AudioMode::Mode1;
    // (byte, flag) pairs, in wire order.
    std::vector<std::pair<uint8_t, bool>> pairs;

    bool operator==(const AudioModeConfig&) const = default;
};

// Reads and writes the kit's audio-mode channel configuration. Every call is
// one device command and throws RequestError when it fails.
class AudioController {
public:
    // Sends nothing.
    explicit AudioController(DkStack& stack);

    // The records in the kit's order. A mode outside 1 to 3 fails the decoding.
    std::vector<AudioModeConfig> getAudioModeChannelConfig();

    // Records are sent as given, unchecked, except that the kit only learns
    // whether each one is in mode 3. More than 65535 records, or pairs in one
    // record, cannot be counted on the wire: the call then fails with
    // ENCODING_EXCEPTION and sends nothing. True whenever it returns.
    bool setAudioModeChannelConfig(std::vector<AudioModeConfig> configs);

private:
    DkStack& stack;
};
