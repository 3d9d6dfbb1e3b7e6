/*
 * Sends slider commands through the RequestHelpers templates, each of which writes fixed fields in
 * order as the payload, and decodes slider events in parse. The kit's slider list is read as a
 * counted list, with readSlider filling each entry's six fields. Coefficient lists go through
 * setCoefficients, which writes its own count and refuses lists that the count cannot hold. parse
 * reads a three-byte event straight from the notification payload.
 */
#include "client/controllers/SliderController.h"

#include <limits>

#include <fmt/format.h>

#include "client/controllers/RequestHelpers.h"
#include "client/link/DataReader.h"

namespace {

bool readSlider(DataReader& reader, SliderController::SliderInfo& slider)
{
    // Six fields of one byte each, in order; && stops at the first short read and returns false,
    // which ends the whole list read.
    return dataReaderReadUint8(&reader, &slider.infoByte1) && dataReaderReadBool(&reader, &slider.infoFlag1) &&
           dataReaderReadBool(&reader, &slider.infoFlag2) && dataReaderReadUint8(&reader, &slider.infoByte2) &&
           dataReaderReadUint8(&reader, &slider.infoByte3) && dataReaderReadUint8(&reader, &slider.infoByte4);
}

}  // namespace

std::string SliderController::SliderEventNotification::toString() const
{
    // touchDetected is printed as 1 or 0 instead of fmt's true/false.
    return fmt::format("SliderEventNotification: sliderId: {} touchDetected: {} value: {}", sliderId,
                       touchDetected ? 1 : 0, value);
}

SliderController::SliderController(DkStack& stack) : stack(stack) {}

std::vector<SliderController::SliderInfo> SliderController::getSliderInfo() const
{
    return requestCountedList<SliderInfo>(stack, CommandId_SliderGetInfo, readSlider);
}

void SliderController::enableSlider(uint8_t slider) const
{
    // The slider byte, then a boolean byte; enabling and disabling share one command and differ
    // only in that flag.
    sendFields(stack, CommandId_SliderEnableDisable, slider, true);
}

void SliderController::disableSlider(uint8_t slider) const
{
    sendFields(stack, CommandId_SliderEnableDisable, slider, false);
}

void SliderController::enableSliderHaptic(uint8_t slider) const
{
    sendFields(stack, CommandId_SliderEnableDisableHaptic, slider, true);
}

void SliderController::disableSliderHaptic(uint8_t slider) const
{
    sendFields(stack, CommandId_SliderEnableDisableHaptic, slider, false);
}

void SliderController::enableNotifications() const
{
    // A single boolean byte with no slider id.
    sendFields(stack, CommandId_SliderNotifications, true);
}

void SliderController::disableNotifications() const
{
    sendFields(stack, CommandId_SliderNotifications, false);
}

void SliderController::setSliderFeedback(uint8_t slider, SynthCtrlWaveform& waveform)
{
    // The waveform is encoded before the request is built, but on the wire the slider byte comes
    // first, even though the argument order puts the waveform first.
    sendFieldsThenRecord(stack, CommandId_SliderSetHapticFeedback, waveform, slider);
}

int32_t SliderController::sliderGetSensorForce(uint8_t slider, uint8_t sensor, bool corrected) const
{
    // Three payload bytes (slider, sensor, corrected flag) and an answer of one big-endian 32-bit
    // integer.
    return requestValue<int32_t>(stack, CommandId_SliderGetSensorForce, slider, sensor, corrected);
}

int16_t SliderController::sliderGetPosition(uint8_t slider, bool corrected) const
{
    // The answer is one signed 16-bit integer.
    return requestValue<int16_t>(stack, CommandId_SliderGetPosition, slider, corrected);
}

int32_t SliderController::sliderGetForceMilliNewton(uint8_t slider) const
{
    return requestValue<int32_t>(stack, CommandId_SliderGetForceMilliNewton, slider);
}

void SliderController::setPositionCorrectionCoeff(uint8_t slider, const std::vector<int>& coefficients) const
{
    setCoefficients(CommandId_SliderSetPositionCorrectionCoef, slider, coefficients);
}

void SliderController::setForceFactorCoeff(uint8_t slider, const std::vector<int>& coefficients) const
{
    setCoefficients(CommandId_SliderSetForceFactorCoef, slider, coefficients);
}

void SliderController::setAverageForceFactor(uint8_t slider, uint16_t factor) const
{
    // The factor travels as 16 bits after the slider byte.
    sendFields(stack, CommandId_SliderSetAvgForceFactor, slider, factor);
}

void SliderController::setNumberOfSteps(uint8_t slider, uint8_t steps) const
{
    sendFields(stack, CommandId_SliderSetNumberOfSteps, slider, steps);
}

void SliderController::setCoefficients(DkCommandId id, uint8_t slider, const std::vector<int>& coefficients) const
{
    DkEncoder encoder = [slider, &coefficients](DataBuffer& buffer) {
        // The check comes before anything is added, so a list of 65536 coefficients leaves the
        // buffer empty and fails the encoder.
        if (coefficients.size() > std::numeric_limits<uint16_t>::max()) {
            return false;  // the count could not hold the list
        }
        buffer.add(slider);
        buffer.add(static_cast<uint16_t>(coefficients.size()));
        for (int coefficient : coefficients) {
            // Each int is written as exactly 32 bits, whatever the width of int.
            buffer.add(static_cast<int32_t>(coefficient));
        }
        return true;
    };
    stack.executeCommand(id, &encoder, nullptr, std::nullopt, false);
}

std::shared_ptr<DkNotificationPayloadInfo> SliderController::parse(DkNotification& notification) const
{
    // Any other notification id gives an empty result, without reading the payload.
    if (notification.getNotificationId() != EventId_SliderEvent) {
        return nullptr;
    }
    const std::vector<uint8_t>& payload = notification.getPayload();
    // The reader works on the notification's own payload bytes, which are used only within this
    // call.
    DataReader reader(payload.data(), payload.size());
    uint8_t sliderId = 0;
    bool touchDetected = false;
    uint8_t value = 0;
    // Bytes after the third are the kit's to add; they are ignored.
    if (!dataReaderReadUint8(&reader, &sliderId) || !dataReaderReadBool(&reader, &touchDetected) ||
        !dataReaderReadUint8(&reader, &value)) {
        return nullptr;
    }
    return std::make_shared<SliderEventNotification>(sliderId, touchDetected, value);
}
