/*
 * Switches force reporting with one command that carries slot, channel and flag. It turns
 * EventId_ForceData notifications into ForceDataNotification objects through parsePayload.
 */
#include "client/controllers/ForceMonitorController.h"

#include <fmt/format.h>

#include "client/controllers/RequestHelpers.h"

std::string ForceMonitorController::ForceDataNotification::toString() const
{
    // The fields print as decimal numbers, in declaration order.
    return fmt::format("ForceDataEventNotification: SlotId: {} ChannelId: {} Force: {} time: {}", slotId, channelId,
                       force, time);
}

ForceMonitorController::ForceMonitorController(DkStack& stack) : stack(stack) {}

void ForceMonitorController::forceMonitorEnable(uint8_t slotId, uint8_t channelId, bool enable) const
{
    sendFields(stack, CommandId_ForceMonitorEnable, slotId, channelId, enable);
}

std::shared_ptr<DkNotificationPayloadInfo> ForceMonitorController::parse(DkNotification& notification) const
{
    return parsePayload<ForceDataNotification>(
        notification, EventId_ForceData, [](DataReader& reader, ForceDataNotification& data) {
            // Reads the fields in wire order. && stops at the first read that runs out of bytes,
            // and the decoder then reports failure.
            return dataReaderReadUint8(&reader, &data.slotId) && dataReaderReadUint8(&reader, &data.channelId) &&
                   dataReaderReadInt32(&reader, &data.force) && dataReaderReadUint32(&reader, &data.time);
        });
}
