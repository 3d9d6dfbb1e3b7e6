/*
 * Switches the kit's realtime button sensing on or off with one command, and decodes its
 * sensing-data notifications into a count and a list of per-button readings. parse gives
 * parsePayload a lambda that lays out the bytes into a RealtimeButtonSensorNotification, and
 * toString prints the result with one line per entry.
 */
#include "client/controllers/RealtimeButtonSensorController.h"

#include <fmt/format.h>

#include "client/controllers/RequestHelpers.h"

std::string RealtimeButtonSensorController::RealtimeButtonSensorNotification::toString() const
{
    std::string text = fmt::format("RealtimeButtonSensorEventNotification: ButtonCount: {}\n", buttonCount);
    for (const SensorEntry& entry : entries) {
        text += fmt::format("ButtonId: {} Force: {} TimeStamp: {}\n", entry.buttonId, entry.force, entry.timeStamp);
    }
    return text;
}

RealtimeButtonSensorController::RealtimeButtonSensorController(DkStack& stack) : stack(stack) {}

void RealtimeButtonSensorController::realtimeButtonSensorEnable(bool first, bool second) const
{
    sendFields(stack, CommandId_EnableDisableRealtimeSensor, first, second);
}

std::shared_ptr<DkNotificationPayloadInfo> RealtimeButtonSensorController::parse(DkNotification& notification) const
{
    return parsePayload<RealtimeButtonSensorNotification>(
        notification, EventId_SensingData, [](DataReader& reader, RealtimeButtonSensorNotification& sensing) {
            if (!dataReaderReadUint8(&reader, &sensing.buttonCount)) {
                return false;
            }
            // The loop runs as many times as the announced count, so a count of 3 needs 1 + 3 × 9
            // = 28 bytes; with fewer, the lambda returns false at the first short read.
            for (int i = 0; i < sensing.buttonCount; ++i) {
                SensorEntry entry;
                if (!dataReaderReadUint8(&reader, &entry.buttonId) || !dataReaderReadInt32(&reader, &entry.force) ||
                    !dataReaderReadUint32(&reader, &entry.timeStamp)) {
                    return false;
                }
                sensing.entries.push_back(entry);
            }
            return true;
        });
}
