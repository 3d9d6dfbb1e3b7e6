#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/link/DkStack.h"
#include "client/link/EnumNames.h"

// The last test result of one IC on an HTOL bench. One sample is one element
// of each array: they always have the same length.
struct HtolGetResponse {
    uint16_t icStatus = 0;
    uint16_t interruptStatus = 0;
    uint16_t playTime = 0;     // ms
    uint16_t sensingTime = 0;  // ms
    int32_t dataOffsetMv = 0;
    std::vector<int16_t> dataArray;        // feedback samples
    std::vector<uint16_t> timeDeltaArray;  // µs, per sample
};

// A kit running HTOL test-bench firmware: it drives a set of ICs through
// timed states while sampling a feedback voltage, and reports its
// temperature. Each call is one device command and throws RequestError when
// it fails; no argument is checked here, the kit judges them.
//
// Holds nothing but the stack; use it from one thread at a time.
class HtolController {
public:
    enum IcState : uint8_t {
        IcState_Idle = 0,
        IcState_Sense = 1,
        IcState_Play = 2,
        IcState_Sleep = 3,
    };

    struct HtolInitResult {
        bool active = false;  // the IC's driver came up
        uint8_t icIndex = 0;
        std::string esn;    // as the kit reports it
        std::string error;  // the kit's message; empty for an active IC
    };

    explicit HtolController(DkStack& stack);

    // The ICs at `icIndexes`, in that order; an empty list initialises all of
    // them. Results in the kit's order. Waits for the answer as long as the
    // link's table of command timeouts gives for it.
    std::vector<HtolInitResult> driverInit(const std::vector<uint8_t>& icIndexes);
    HtolGetResponse getResult(uint8_t icIndex);
    // Degrees Celsius.
    float getTemperature();
    // Puts the ICs into `states` (one per IC, in IC order) with one waveform
    // and timing for all. One success flag per state, in order; an answer
    // with another number of flags fails to decode.
    std::vector<bool> setState(const std::vector<IcState>& states, int vAmpMv, uint32_t frequencyMilliHz,
                               uint16_t samples, uint32_t timeoutMs, uint32_t senseTimeMs, uint32_t playTimeMs,
                               uint32_t idleTimeMs);
    // True when the kit could initialise the IC again after resetting it.
    bool icReset(uint16_t icNumber);

private:
    DkStack& stack;
};

template <>
struct varnel::enums::EnumTable<HtolController::IcState> {
    using E = EnumEntry<HtolController::IcState>;
    static constexpr std::array entries{
        E{HtolController::IcState_Idle, "IcState_Idle"},
        E{HtolController::IcState_Sense, "IcState_Sense"},
        E{HtolController::IcState_Play, "IcState_Play"},
        E{HtolController::IcState_Sleep, "IcState_Sleep"},
    };
};

