/*
 * Registers the options of the two wfs0482 commands and turns each parsed line into one call to
 * the kit's KYR0482 controller. Each resetOptionsAndFlags restores the same defaults the header
 * gives the fields, so an option left out of a line does not keep an earlier line's value.
 */
#include "cli/commands/features/Kyr0482WfsCmds.h"

#include <CLI/CLI.hpp>

#include "cli/commands/features/WfsOptions.h"
#include "client/controllers/Kyr0482WfsController.h"
#include "client/devkit/DevKit.h"

namespace {

// Bits 0 to 3: the four channels of a KYR0482.
const CLI::Range kChannelMaskRange(0, 0x0F);

}  // namespace

Kyr0482WfsSynthPlayCommand::Kyr0482WfsSynthPlayCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "synth", "Play RAM Synth", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    // One mask per slot. The range check accepts 0x05 (channels 0 and 2) and refuses 0x10.
    subcommand->add_option("--channel-mask", channelMasks, "Channel mask (default: 0xf)")
        ->check(kChannelMaskRange);
    wfs::addWaveOptions(*subcommand, startWave, endWave, Kyr0482WfsController::MAX_WAVEFORM_ID);
}

void Kyr0482WfsSynthPlayCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    channelMasks = {0x0F};
    startWave = 0;
    endWave = 0;
}

void Kyr0482WfsSynthPlayCommand::executeImpl(std::ostream&)
{
    // Checked here, after parsing, because the two waves are separate options. A start of 3 with
    // an end of 1 fails before anything is sent.
    if (endWave < startWave) {
        throw CLI::ValidationError("End wave must be greater than or equal to start wave");
    }
    getDevKit()->getKyr0482WfsController()->synthesizerPlay(slotIds, channelMasks, static_cast<WaveformId>(startWave),
                                                            static_cast<WaveformId>(endWave));
}

Kyr0482WfsPlaybackPlayCommand::Kyr0482WfsPlaybackPlayCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "play", "Play RAM Playback", out, true)
{
    addSlotIdsOption(slotIds, wfs::SLOT_IDS_DESCRIPTION)->required();
    wfs::addAddressOption(*subcommand, "--start-addr", startAddress, "Start address (default: 0)");
    wfs::addAddressOption(*subcommand, "--end-addr", endAddress, "End address (default: 0)");
    subcommand->add_option("--sampling-rate", samplingRate, wfs::SAMPLING_RATE_DESCRIPTION);
}

void Kyr0482WfsPlaybackPlayCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    // Not an option, so every play sends 0x0F, the mask of all four channels.
    channelMasks = {0x0F};
    startAddress = 0;
    endAddress = 0;
    samplingRate = 8;
}

void Kyr0482WfsPlaybackPlayCommand::executeImpl(std::ostream&)
{
    // The parsed byte becomes the controller's sampling-rate value. It is 8 when the option is
    // left out.
    getDevKit()->getKyr0482WfsController()->playbackPlay(slotIds, channelMasks, startAddress, endAddress,
                                                         static_cast<Kyr::KyrSamplingRateKsps>(samplingRate));
}
