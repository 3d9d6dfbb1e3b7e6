/*
 * Adds shared waveform options to a CLI11 command, each bound to a caller-owned variable. Ranges
 * are enforced by CLI11 validators while parsing.
 */
#include "cli/commands/features/WfsOptions.h"

#include <CLI/CLI.hpp>

namespace wfs {

namespace {

// The inclusive upper bound passed to CLI::Range for RAM addresses.
constexpr int kMaxRamAddress = 1023;

}  // namespace

void addWaveOptions(CLI::App& command, uint8_t& startWave, uint8_t& endWave, int maxId)
{
    // CLI::Range is inclusive at both ends, so a maxId of 7 accepts ids 0 through 7.
    const CLI::Range ids(0, maxId);
    command.add_option("--start-wave", startWave, "Start waveform id (default: 0)")->check(ids);
    command.add_option("--end-wave", endWave, "End waveform id (default: 0)")->check(ids);
}

void addAddressOption(CLI::App& command, const std::string& name, uint16_t& address, const std::string& description)
{
    command.add_option(name, address, description)->check(CLI::Range(0, kMaxRamAddress));
}

void addBooleanOption(CLI::App& command, const std::string& name, bool& value, const std::string& description)
{
    command.add_option(name, value, description)->check(CLI::TypeValidator<bool>());
}

}  // namespace wfs
