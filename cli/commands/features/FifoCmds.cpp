#include "cli/commands/features/FifoCmds.h"

#include <filesystem>

#include <CLI/CLI.hpp>

#include "client/controllers/FifoController.h"
#include "client/controllers/FifoManager.h"
#include "client/controllers/McuWaveformController.h"
#include "client/controllers/WavProcessor.h"
#include "client/devkit/DevKit.h"
#include "client/devkit/DevKitController.h"

namespace {

// Exit code of the command's own refusals, reported like the parser's errors.
constexpr int kRefusedCode = 127;

// The manager's room; unused, as its limit is off: the kit's RAM buffer is
// the limit that counts.
constexpr uint64_t kManagerCapacity = 1024;

}  // namespace

FifoGetDepthCommand::FifoGetDepthCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "get-depth", "Get FIFO depth", out, true)
{
    subcommand->alias("get");
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
}

void FifoGetDepthCommand::resetOptionsAndFlags()
{
    slotId = 0;
    depth = 0;
}

void FifoGetDepthCommand::executeImpl(std::ostream& out)
{
    depth = getDevKit()->getFifoController()->fifoGetDepth(slotId);
    out << "FIFO depth: " << depth << std::endl;
}

FifoSetDepthCommand::FifoSetDepthCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "set-depth", "Set FIFO depth", out, true)
{
    subcommand->alias("set");
    subcommand->add_option("slotID,", slotId, "The IC slot ID")->required();
    subcommand->add_option("--depth", depth, "FIFO depth")->required();
}

void FifoSetDepthCommand::resetOptionsAndFlags()
{
    slotId = 0;
    depth = 0;
}

void FifoSetDepthCommand::executeImpl(std::ostream&)
{
    getDevKit()->getFifoController()->fifoSetDepth(slotId, depth);
}

FifoPlayCommand::FifoPlayCommand(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "play", "Play FIFO", out, true)
{
    subcommand->add_option("-s, --slotIDs,", slotIds, "IC slot IDs (default 0)");
    subcommand->add_option("-w, --waveFile", waveFile, "Wave File")->check(CLI::ExistingFile);
    subcommand->add_option("-c, --channels", channels, "Channel to play on (default 0)");
}

void FifoPlayCommand::resetOptionsAndFlags()
{
    slotIds = {0};
    waveFile.clear();
    channels = {0};
}

uint8_t FifoPlayCommand::channelMask() const
{
    uint8_t mask = 0;
    for (uint8_t channel : channels) {
        if (channel > MAX_CHANNEL) {
            throw CLI::Error("", "ERROR: Channel must be between 0 and 3.", kRefusedCode);
        }
        mask = static_cast<uint8_t>(mask | (1u << channel));
    }
    return mask;
}

void FifoPlayCommand::executeImpl(std::ostream&)
{
    // Only the header is read here (no file named reads as an empty path,
    // which fails to open). The samples are decoded once the kit's RAM buffer
    // is known to hold them, so a long file is refused without taking memory
    // in proportion to its length.
    WavProcessor file{std::filesystem::path(waveFile)};
    // Checked before the first request, so a typo never overwrites the RAM
    // buffer that an earlier play left there.
    const std::vector<uint8_t> masks(slotIds.size(), channelMask());

    const auto kit = getDevKit();
    if (kit->getDevKitController()->getDevKitInfo()->ramBufferSize < FifoWaveform::byteNbrOf(file.getSampleNbr())) {
        throw CLI::Error("", "ERROR: Fifo waveform exceeds Ram buffer size.", kRefusedCode);
    }
    const auto waveform = FifoWaveform::createFromFile(file);
    FifoManager manager(kManagerCapacity, false);
    manager.addWaveform(waveform);
    const std::vector<uint8_t> fifoData = manager.toDataBlob();

    McuWaveformController* controller = kit->getMcuWaveformController();
    controller->mcuWaveformBufferWrite(fifoData);
    controller->fifoPlay(slotIds, masks, fifoData.size(), waveform->getSampleRateKsps());
}
