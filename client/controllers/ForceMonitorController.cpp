#include "client/controllers/ForceMonitorController.h"

#include <fmt/format.h>

std::string ForceMonitorController::ForceDataNotification::toString() const
{
    return fmt::format("ForceDataEventNotification: SlotId: {} ChannelId: {} Force: {} time: {}", slotId, channelId,
                       force, time);
}

ForceMonitorController::ForceMonitorController(DkStack& stack) : stack(stack) {}

void ForceMonitorController::forceMonitorEnable(uint8_t slotId, uint8_t channelId, bool enable) const
{
    DkEncoder encoder = [=](DataBuffer& buffer) {
        buffer.add(slotId);
        buffer.add(channelId);
        buffer.add(enable);
        return true;
    };
    stack.executeCommand(CommandId_ForceMonitorEnable, &encoder, nullptr, std::nullopt, false);
}

std::shared_ptr<DkNotificationPayloadInfo> ForceMonitorController::parse(DkNotification& notification) const
{
    return parsePayload<ForceDataNotification>(
        notification, EventId_ForceData, [](DataReader& reader, ForceDataNotification& data) {
            return dataReaderReadUint8(&reader, &data.slotId) && dataReaderReadUint8(&reader, &data.channelId) &&
                   dataReaderReadInt32(&reader, &data.force) && dataReaderReadUint32(&reader, &data.time);
        });
}
