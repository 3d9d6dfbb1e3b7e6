#pragma once

// Small value types that the feature controllers exchange with the kit.

#include <cstdint>

namespace Kyr {

// Waveform playback rate in kilo-samples per second; sent as an unsigned
// 32-bit number equal to the value. Other values are held and passed on as
// they are.
enum class KyrSamplingRateKsps : int {
    KSPS_8 = 8,
    KSPS_16 = 16,
    KSPS_32 = 32,
    KSPS_64 = 64,
    KSPS_128 = 128,
    KSPS_256 = 256,
    KSPS_512 = 512,
    KSPS_1024 = 1024,
};

// A register value the kit persists and writes back into the IC after a
// restart, with the persistence mask sent alongside (value first on the wire).
struct DefaultRegisterValue {
    uint16_t value;
    uint16_t mask;
};

}  // namespace Kyr

// Index of a waveform stored in an IC's RAM; used as a plain 16-bit number.
enum class WaveformId : uint16_t {};
