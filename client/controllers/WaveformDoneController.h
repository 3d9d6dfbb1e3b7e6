#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/controllers/NotificationParsing.h"
#include "client/link/DkStack.h"

// The kit's reports that a waveform has ended on an output: switches them on
// or off, and decodes their notifications (EventId_WaveformDone).
class WaveformDoneController : public DkNotificationPayloadParser {
public:
    // The output whose waveform ended.
    struct WaveformDoneNotification : DkNotificationPayloadInfo {
        uint8_t slotId = 0;
        uint8_t channelId = 0;

        // "WaveformDoneEventNotification: SlotId: <s> ChannelId: <c>", no line end.
        std::string toString() const override;
    };

    // Sends nothing; parses waveform-done notifications from now on, until destroyed.
    explicit WaveformDoneController(DkStack& stack);

    // Throws RequestError.
    void waveformDoneMonitorEnableDisable(bool enable) const;

    // 2 bytes: slot, channel. Empty for a shorter payload or another kind of
    // notification.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

private:
    DkStack& stack;
    ParserRegistration registration{stack, EventId_WaveformDone, this};  // last: see ParserRegistration
};
