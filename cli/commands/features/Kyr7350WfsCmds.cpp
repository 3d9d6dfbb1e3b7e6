/*
 * Registers the options of the four wfs7350 commands and turns each parsed line into one call to
 * the kit's KYR7350 controller. Every command takes a required list of slots, and each
 * resetOptionsAndFlags restores the defaults its header gives. The commands reach the controller
 * through one shared helper, and none of them checks its values beyond the option checks.
 */
#include "cli/commands/features/Kyr7350WfsCmds.h"

#include <CLI/CLI.hpp>

#include "cli/commands/features/WfsOptions.h"
#include "client/controllers/Kyr7350WfsController.h"
#include "client/devkit/DevKit.h"

namespace {

// The control word holds waveform ids 0 to 7 for this IC.
constexpr int kMaxWaveformId = 7;

// Fetched again on every call, so each command uses the kit returned at the time its line runs.
Kyr7350WfsController& controller()
{
    return *AbstractCliCommand::getDevKit()->getKyr7350WfsController();
}

}  // namespace

Kyr7350WfsSynthPlayCommand::Kyr7350WfsSynthPlayCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "synth-play", "Play RAM Synth", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    // Bounds both wave options to ids 0 to 7.
    wfs::addWaveOptions(*subcommand, startWave, endWave, kMaxWaveformId);
    wfs::addBooleanOption(*subcommand, "--relative-offset", relativeOffset, "Relative offset (default: false)");
    wfs::addBooleanOption(*subcommand, "--continuous", continuous, "Play continuously (default: false)");
}

void Kyr7350WfsSynthPlayCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    startWave = 0;
    endWave = 0;
    relativeOffset = false;
    continuous = false;
}

// The flags go out as continuous and then relativeOffset, the reverse of their option order.
void Kyr7350WfsSynthPlayCommand::executeImpl(std::ostream&)
{
    controller().synthesizerPlay(slotIds, static_cast<WaveformId>(startWave), static_cast<WaveformId>(endWave),
                                 continuous, relativeOffset);
}

Kyr7350WfsSynthStopCommand::Kyr7350WfsSynthStopCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "synth-stop", "Stop RAM Synth", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    // Uses the same 0 to 7 bound as synth-play.
    wfs::addWaveOptions(*subcommand, startWave, endWave, kMaxWaveformId);
    wfs::addBooleanOption(*subcommand, "--next-wave", nextWave,
                          "Play next waveform on reaching end of current waveform (default: false)");
    wfs::addBooleanOption(*subcommand, "--next-slice", nextSlice,
                          "Play next slice on reaching end of current slice (default: false)");
    wfs::addBooleanOption(*subcommand, "--relative-offset", relativeOffset,
                          "Relative offset to previous waveform (default: false)");
}

void Kyr7350WfsSynthStopCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    startWave = 0;
    endWave = 0;
    nextWave = false;
    nextSlice = false;
    relativeOffset = false;
}

void Kyr7350WfsSynthStopCommand::executeImpl(std::ostream&)
{
    // Start and end go out as given; there is no check that start comes first.
    controller().synthesizerStop(slotIds, static_cast<WaveformId>(startWave), static_cast<WaveformId>(endWave),
                                 nextWave, nextSlice, relativeOffset);
}

Kyr7350WfsPlaybackPlayCommand::Kyr7350WfsPlaybackPlayCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "playback-play", "Play RAM Playback", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    wfs::addAddressOption(*subcommand, "--start-addr", startAddress, "Start address (default: 0)");
    wfs::addAddressOption(*subcommand, "--end-addr", endAddress, "End address (default: 0)");
    // Parsed straight into the sampling-rate enum, so no cast is needed at the call.
    subcommand->add_option("--sampling-rate", samplingRate, wfs::SAMPLING_RATE_DESCRIPTION);
    wfs::addAddressOption(*subcommand, "--repeat-start-addr", repeatStartAddress,
                          "Repeat start address (default: 0)");
    wfs::addBooleanOption(*subcommand, "--continuous", continuous, "Play continuously (default: false)");
}

void Kyr7350WfsPlaybackPlayCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    startAddress = 0;
    endAddress = 0;
    // KSPS_8 matches the field's initial value.
    samplingRate = Kyr::KyrSamplingRateKsps::KSPS_8;
    repeatStartAddress = 0;
    continuous = false;
}

void Kyr7350WfsPlaybackPlayCommand::executeImpl(std::ostream&)
{
    // repeatStartAddress goes with continuous, as the header says: it is where a continuous
    // playback starts again.
    controller().playbackPlay(slotIds, startAddress, endAddress, samplingRate, repeatStartAddress, continuous);
}

Kyr7350WfsPlaybackStopCommand::Kyr7350WfsPlaybackStopCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "playback-stop", "Stop RAM Playback", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    wfs::addAddressOption(*subcommand, "--end-addr", endAddress, "End address (default: 0)");
}

void Kyr7350WfsPlaybackStopCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    endAddress = 0;
}

void Kyr7350WfsPlaybackStopCommand::executeImpl(std::ostream&)
{
    // Only the slots and an end address go with a stop.
    controller().playbackStop(slotIds, endAddress);
}
