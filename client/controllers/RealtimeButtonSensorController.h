#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/controllers/NotificationParsing.h"
#include "client/link/DkStack.h"

// Realtime sensing of the kit's haptic buttons: switches it on or off, and
// decodes its notifications (EventId_SensingData).
class RealtimeButtonSensorController : public DkNotificationPayloadParser {
public:
    // One button's reading.
    struct SensorEntry {
        uint8_t buttonId = 0;
        int32_t force = 0;
        uint32_t timeStamp = 0;

        bool operator==(const SensorEntry&) const = default;
    };

    struct RealtimeButtonSensorNotification : DkNotificationPayloadInfo {
        uint8_t buttonCount = 0;  // as the kit announced it
        std::vector<SensorEntry> entries;

        // "RealtimeButtonSensorEventNotification: ButtonCount: <n>\n", then
        // "ButtonId: <id> Force: <f> TimeStamp: <t>\n" per entry.
        std::string toString() const override;
    };

    // Sends nothing; parses sensing-data notifications from now on, until destroyed.
    explicit RealtimeButtonSensorController(DkStack& stack);

    // The arguments travel as given; the kit gives them their meaning.
    // Throws RequestError.
    void realtimeButtonSensorEnable(bool first, bool second) const;

    // A count byte, then that many entries of 9 bytes: button, int32 force,
    // uint32 time stamp. Empty when the payload holds fewer entries than it
    // announces, or for another kind of notification.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

private:
    DkStack& stack;
    ParserRegistration registration{stack, EventId_SensingData, this};  // last: see ParserRegistration
};
