#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/controllers/ButtonConfig.h"
#include "client/controllers/NotificationParsing.h"
#include "client/link/DkStack.h"
#include "client/link/EnumNames.h"

// The kit's haptic buttons: enable, disable and list them, configure what a
// button senses and plays, and switch the kit's button events on or off.
// Every call that talks to the kit is one device command and throws
// RequestError when it fails.
//
// It also decodes the kit's button events: from construction until
// destruction it is the stack's parser of EventId_ButtonStateChanged, so the
// receive thread may call parse() at any time in between. The stack must
// outlive the controller.
class ButtonController : private DkNotificationPayloadParser {
public:
    // One button of the kit's list.
    struct HapticButton {
        uint8_t id = 0;  // what buttonEnable and buttonDisable take
        std::string name;
        bool enabled = false;
        uint8_t slotId = 0;       // the IC slot that plays the button's haptics
        uint8_t channelMask = 0;  // that IC's channels used, bit i for channel i

        bool operator==(const HapticButton&) const = default;
    };

    enum ButtonState : uint8_t {
        PRESSED = 0,
        RELEASED = 1,
        ACTIVATED = 2,
        DEACTIVATED = 3,
    };

    // A decoded button event. The state byte is kept as the kit sent it,
    // also when it names no state.
    class ButtonEventNotification : public DkNotificationPayloadInfo {
    public:
        ButtonEventNotification(uint8_t buttonId, ButtonState state, uint8_t stage)
            : buttonId(buttonId), state(state), stage(stage)
        {
        }

        // "ButtonEventNotification: button id: <id> state: <name> stage: <stage>",
        // no line end; a state without a name prints as an empty text.
        std::string toString() const override;

        const uint8_t buttonId;
        const ButtonState state;
        const uint8_t stage;
    };

    // Sends nothing; registers this controller as the button-event parser.
    explicit ButtonController(DkStack& stack);

    ButtonController(const ButtonController&) = delete;
    ButtonController& operator=(const ButtonController&) = delete;

    void buttonEnable(uint8_t buttonId, bool enable) const;
    void buttonDisable(uint8_t buttonId) const;
    // In the kit's order.
    std::vector<HapticButton> buttonList() const;

    // The configuration is encoded whole before anything is sent: one that
    // cannot be expressed (an action without waveform: std::invalid_argument;
    // a count beyond 65535: std::length_error) throws and sends nothing.
    void configureHapticButton(uint8_t buttonId, ActuatorInfo::SensingPolarity polarity,
                               const HapticButtonConfig& config) const;
    // The two-stage configuration of createSimpleButtonConfig.
    void setButton(const ButtonAction& first, const ButtonAction& second, uint8_t buttonId,
                   ActuatorInfo::SensingPolarity polarity) const;
    // configByte 0, then `first` flagged 1, 0 and `second` flagged 0, 1
    // (their own flags are not used); the waveforms are shared, not copied.
    static HapticButtonConfig createSimpleButtonConfig(const ButtonAction& first, const ButtonAction& second);

    // Whether the kit sends button events at all.
    void enableNotifications() const;
    void disableNotifications() const;

    // A button event of exactly 3 bytes (id, state, stage); an empty result
    // for any other payload or notification kind.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

private:
    DkStack& stack;
    ParserRegistration registration{stack, EventId_ButtonStateChanged, this};  // last: see ParserRegistration
};

template <>
struct varnel::enums::EnumTable<ButtonController::ButtonState> {
    using E = EnumEntry<ButtonController::ButtonState>;
    static constexpr std::array entries{
        E{ButtonController::PRESSED, "PRESSED"},
        E{ButtonController::RELEASED, "RELEASED"},
        E{ButtonController::ACTIVATED, "ACTIVATED"},
        E{ButtonController::DEACTIVATED, "DEACTIVATED"},
    };
};
