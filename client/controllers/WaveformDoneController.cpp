/*
 * Switches the kit's waveform-done reports on or off with a single command, and decodes each
 * waveform-done notification's payload into the slot and channel whose waveform ended.
 */
#include "client/controllers/WaveformDoneController.h"

#include <fmt/format.h>

#include "client/controllers/RequestHelpers.h"

std::string WaveformDoneController::WaveformDoneNotification::toString() const
{
    return fmt::format("WaveformDoneEventNotification: SlotId: {} ChannelId: {}", slotId, channelId);
}

WaveformDoneController::WaveformDoneController(DkStack& stack) : stack(stack) {}

void WaveformDoneController::waveformDoneMonitorEnableDisable(bool enable) const
{
    sendFields(stack, CommandId_EnableDisableWaveformDoneMonitor, enable);
}

std::shared_ptr<DkNotificationPayloadInfo> WaveformDoneController::parse(DkNotification& notification) const
{
    return parsePayload<WaveformDoneNotification>(
        notification, EventId_WaveformDone, [](DataReader& reader, WaveformDoneNotification& done) {
            // Reads the slot byte, then the channel byte. The && stops at the first failed read,
            // so a payload shorter than 2 bytes yields false, and parsePayload then gives an empty
            // result.
            return dataReaderReadUint8(&reader, &done.slotId) && dataReaderReadUint8(&reader, &done.channelId);
        });
}
