/*
 * Sends the button commands through the RequestHelpers senders and decodes two kinds of kit data.
 * The button list is decoded one entry at a time by readButton. The 3-byte button-state event is
 * decoded by parse(), which the stack's receive thread calls. Configuration requests are built
 * from a HapticButtonConfig; setButton derives one from two actions through
 * createSimpleButtonConfig.
 */
#include "client/controllers/ButtonController.h"

#include <fmt/format.h>

#include "client/controllers/RequestHelpers.h"
#include "client/link/DataReader.h"

namespace {

bool readButton(DataReader& reader, ButtonController::HapticButton& button)
{
    // Field order on the wire is id, name, enabled, slotId, channelMask; the && chain stops at the
    // first read that fails and returns false.
    return dataReaderReadUint8(&reader, &button.id) && reader.read(button.name) &&
           dataReaderReadBool(&reader, &button.enabled) && dataReaderReadUint8(&reader, &button.slotId) &&
           dataReaderReadUint8(&reader, &button.channelMask);
}

}  // namespace

std::string ButtonController::ButtonEventNotification::toString() const
{
    return fmt::format("ButtonEventNotification: button id: {} state: {} stage: {}", buttonId,
                       varnel::enums::enumName(state), stage);
}

ButtonController::ButtonController(DkStack& stack) : stack(stack) {}

void ButtonController::buttonEnable(uint8_t buttonId, bool enable) const
{
    sendFields(stack, CommandId_ButtonEnable, buttonId, enable);
}

void ButtonController::buttonDisable(uint8_t buttonId) const
{
    sendFields(stack, CommandId_ButtonDisable, buttonId);
}

std::vector<ButtonController::HapticButton> ButtonController::buttonList() const
{
    return requestCountedList<HapticButton>(stack, CommandId_ButtonList, readButton);
}

void ButtonController::configureHapticButton(uint8_t buttonId, ActuatorInfo::SensingPolarity polarity,
                                             const HapticButtonConfig& config) const
{
    // Only the polarity's low byte travels.
    sendFieldsThenRecord(stack, CommandId_SetHptBtnCfg, config, buttonId, static_cast<uint8_t>(polarity & 0xFF));
}

void ButtonController::setButton(const ButtonAction& first, const ButtonAction& second, uint8_t buttonId,
                                 ActuatorInfo::SensingPolarity polarity) const
{
    configureHapticButton(buttonId, polarity, createSimpleButtonConfig(first, second));
}

HapticButtonConfig ButtonController::createSimpleButtonConfig(const ButtonAction& first, const ButtonAction& second)
{
    HapticButtonConfig config;
    config.configByte = 0;
    config.actions.emplace_back(first.sensing, first.waveform, 1, 0);
    config.actions.emplace_back(second.sensing, second.waveform, 0, 1);
    return config;
}

void ButtonController::enableNotifications() const
{
    sendFields(stack, CommandId_ButtonNotifications, true);
}

void ButtonController::disableNotifications() const
{
    sendFields(stack, CommandId_ButtonNotifications, false);
}

std::shared_ptr<DkNotificationPayloadInfo> ButtonController::parse(DkNotification& notification) const
{
    if (notification.getNotificationId() != EventId_ButtonStateChanged) {
        return nullptr;
    }
    const std::vector<uint8_t>& payload = notification.getPayload();
    DataReader reader(payload.data(), payload.size());
    uint8_t buttonId = 0;
    uint8_t state = 0;
    uint8_t stage = 0;
    // All three reads must succeed and nothing may remain after them: a 2-byte payload fails a
    // read, a 4-byte one leaves a byte over, and both give nullptr.
    const bool read = dataReaderReadUint8(&reader, &buttonId) && dataReaderReadUint8(&reader, &state) &&
                      dataReaderReadUint8(&reader, &stage);
    if (!read || !dataReaderIsEmpty(&reader)) {
        return nullptr;
    }
    // The state byte is cast without a range check, so a byte of 7 becomes a ButtonState outside
    // the four named values.
    return std::make_shared<ButtonEventNotification>(buttonId, static_cast<ButtonState>(state), stage);
}
