#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class Timer;

class TimerHandler {
public:
    virtual ~TimerHandler() = default;
    // Called on the timer service's worker thread when the timer's duration runs out.
    virtual void onTimerEvent(Timer& timer) = 0;
};

// A named countdown served by its timer service's worker thread.
//
// Starting and stopping never wait for another thread, except for a handler
// of this very timer that is running at that moment: stopTimer and
// resetTimerHandler return with the handler neither running nor about to run.
// Restarting begins a fresh countdown. From inside its own handler a timer may
// be started (re-armed), stopped or released without waiting for itself.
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

// One worker thread serves every timer of the service, in the order of their
// deadlines; it is started with the service and ended by its destruction,
// which drops the countdowns still pending. Creating, starting and stopping a
// timer start no thread.
class DefaultTimerService : public TimerService {
public:
    DefaultTimerService();
    virtual ~DefaultTimerService();

    DefaultTimerService(const DefaultTimerService&) = delete;
    DefaultTimerService& operator=(const DefaultTimerService&) = delete;

    std::shared_ptr<Timer> createTimer(const std::string& name, bool singleShot) override;

    // The worker's state, shared with the timers (which may outlive the service).
    class Deadlines;

private:
    std::shared_ptr<Deadlines> deadlines_;
    std::thread worker_;
};
