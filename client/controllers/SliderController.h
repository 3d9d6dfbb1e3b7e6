#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/controllers/ButtonConfig.h"
#include "client/controllers/NotificationParsing.h"
#include "client/link/DkStack.h"

// The kit's sliders, touch strips with force sensors and haptic feedback:
// enable them and their haptics, read forces and positions, set their
// correction coefficients, force factor, steps and feedback waveform, and
// switch the kit's slider events on or off. Every call that talks to the kit
// is one device command and throws RequestError when it fails.
//
// It also decodes the kit's slider events: from construction until
// destruction it is the stack's parser of EventId_SliderEvent, so the
// receive thread may call parse() at any time in between. The stack must
// outlive the controller.
class SliderController : private DkNotificationPayloadParser {
public:
    // One slider of the kit's list; the fields' meanings are the kit's.
    struct SliderInfo {
        uint8_t infoByte1 = 0;
        bool infoFlag1 = false;
        bool infoFlag2 = false;
        uint8_t infoByte2 = 0;
        uint8_t infoByte3 = 0;
        uint8_t infoByte4 = 0;

        bool operator==(const SliderInfo&) const = default;
    };

    class SliderEventNotification : public DkNotificationPayloadInfo {
    public:
        SliderEventNotification(uint8_t sliderId, bool touchDetected, uint8_t value)
            : sliderId(sliderId), touchDetected(touchDetected), value(value)
        {
        }

        // "SliderEventNotification: sliderId: <id> touchDetected: <0|1> value: <value>",
        // no line end.
        std::string toString() const override;

        const uint8_t sliderId;
        const bool touchDetected;
        const uint8_t value;
    };

    // Sends nothing; registers this controller as the slider-event parser.
    explicit SliderController(DkStack& stack);

    SliderController(const SliderController&) = delete;
    SliderController& operator=(const SliderController&) = delete;

    // In the kit's order.
    std::vector<SliderInfo> getSliderInfo() const;

    void enableSlider(uint8_t slider) const;
    void disableSlider(uint8_t slider) const;
    void enableSliderHaptic(uint8_t slider) const;
    void disableSliderHaptic(uint8_t slider) const;

    // Whether the kit sends slider events at all.
    void enableNotifications() const;
    void disableNotifications() const;

    // Throws std::length_error, sending nothing, for a waveform beyond 65535 bytes.
    void setSliderFeedback(uint8_t slider, SynthCtrlWaveform& waveform);

    int32_t sliderGetSensorForce(uint8_t slider, uint8_t sensor, bool corrected) const;
    int16_t sliderGetPosition(uint8_t slider, bool corrected) const;
    int32_t sliderGetForceMilliNewton(uint8_t slider) const;

    // Each coefficient travels as a signed 32-bit number after a 16-bit count;
    // a list beyond 65535 entries fails with RequestError ENCODING_EXCEPTION
    // before anything is sent.
    void setPositionCorrectionCoeff(uint8_t slider, const std::vector<int>& coefficients) const;
    void setForceFactorCoeff(uint8_t slider, const std::vector<int>& coefficients) const;
    // In micronewtons per count.
    void setAverageForceFactor(uint8_t slider, uint16_t factor) const;
    void setNumberOfSteps(uint8_t slider, uint8_t steps) const;

    // A slider event of at least 3 bytes (id, touch, value; later bytes are
    // ignored); an empty result for a shorter payload or another kind.
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override;

private:
    void setCoefficients(DkCommandId id, uint8_t slider, const std::vector<int>& coefficients) const;

    DkStack& stack;
    ParserRegistration registration{stack, EventId_SliderEvent, this};  // last: see ParserRegistration
};
