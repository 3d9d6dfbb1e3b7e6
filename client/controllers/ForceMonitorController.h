#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/controllers/NotificationParsing.h"
#include "client/link/DkStack.h"

// Force readings the kit reports as they are measured: switches them on or
// off, and decodes their notifications (EventId_ForceData).
class ForceMonitorController : public DkNotificationPayloadParser {
public:
    // One force reading of one output.
    struct ForceDataNotification : DkNotificationPayloadInfo {
        uint8_t slotId = 0;
        uint8_t channelId = 0;
        int32_t force = 0;
        uint32_t time = 0;

        // "ForceDataEventNotification: SlotId: <s> ChannelId: <c> Force: <f> time: <t>", no line end.
        std::string toString() const override;
    };

    // Sends nothing; parses force-data notifications from now on, until destroyed.
    explicit ForceMonitorController(DkStack& stack);

    // The arguments travel as given; the kit gives them their meaning.
    // Throws RequestError.
    void forceMonitorEnable(uint8_t slotId, uint8_t channelId, bool enable) const;

    // 10 bytes: slot, channel, int32 force, uint32 time. Empty for a shorter
    // payload or another kind of notification.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

private:
    DkStack& stack;
    ParserRegistration registration{stack, EventId_ForceData, this};  // last: see ParserRegistration
};
