#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

// Options that the waveform synthesizer groups share.
namespace wfs {

constexpr const char* SLOT_IDS_DESCRIPTION = "IC slot IDs";
constexpr const char* SAMPLING_RATE_DESCRIPTION = "Sampling rate in KSPS (default: 8KSPS)";

// "--start-wave" and "--end-wave", each one waveform id from 0 to `maxId`.
void addWaveOptions(CLI::App& command, uint8_t& startWave, uint8_t& endWave, int maxId);

// An IC RAM address option, 0 to 1023.
void addAddressOption(CLI::App& command, const std::string& name, uint16_t& address, const std::string& description);

// A boolean option that takes one value word (true, false, 1, 0, ...); no bare flag.
void addBooleanOption(CLI::App& command, const std::string& name, bool& value, const std::string& description);

}  // namespace wfs
