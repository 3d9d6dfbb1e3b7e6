#pragma once

#include <chrono>
#include <memory>
#include <string>

class Timer;

class TimerHandler {
public:
    virtual ~TimerHandler() = default;
    // Called on the timer's own worker thread when its duration runs out.
    virtual void onTimerEvent(Timer& timer) = 0;
};

// A named countdown with a worker thread of its own.
//
// startTimer and stopTimer return only after a handler run that was already
// due has finished; stopTimer returns with the handler neither running nor
// about to run. A timer may be released from inside its own handler (the
// worker then ends by itself), but must not be started, stopped or given a
// new handler from there.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void startTimer(std::chrono::milliseconds duration) = 0;
    virtual void stopTimer() = 0;
    virtual void setTimerHandler(TimerHandler& handler) = 0;
    virtual void resetTimerHandler() = 0;
    virtual const std::string& getName() const = 0;
};

class TimerService {
public:
    virtual std::shared_ptr<Timer> createTimer(const std::string& name, bool singleShot) = 0;

protected:
    ~TimerService() = default;
};

class DefaultTimerService : public TimerService {
public:
    DefaultTimerService() = default;
    virtual ~DefaultTimerService() = default;
    std::shared_ptr<Timer> createTimer(const std::string& name, bool singleShot) override;
};
