#include "client/link/TimerService.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "client/link/WorkerThread.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TimerCore;

// Deadlines in the order they come due; equal ones in the order they were set.
using DeadlineKey = std::pair<Clock::time_point, uint64_t>;
using DeadlineMap = std::map<DeadlineKey, std::shared_ptr<TimerCore>>;

// What the worker needs of one timer. Shared between the timer and, while it
// is pending or its handler runs, the worker: a timer released from inside its
// own handler does not pull this away from under the worker.
// Every field but the constants is guarded by the service's lock.
struct TimerCore {
    TimerCore(std::string timerName, bool isSingleShot) : name(std::move(timerName)), singleShot(isSingleShot) {}

    const std::string name;
    const bool singleShot;

    Timer* owner = nullptr;
    TimerHandler* handler = nullptr;
    std::chrono::milliseconds duration{0};
    bool pending = false;
    DeadlineMap::iterator slot;
    bool running = false;  // its handler is running on the worker
    bool killed = false;
    // Counts starts and stops: a periodic timer counts down again after its
    // handler only when nobody started or stopped it meanwhile.
    uint64_t changes = 0;
};

}  // namespace

class DefaultTimerService::Deadlines {
public:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        worker = std::this_thread::get_id();
        while (!stopping) {
            if (deadlines.empty() || Clock::now() < deadlines.begin()->first.first) {
                sleep(guard);
                continue;
            }
            fire(guard, deadlines.begin());
        }
        // The countdowns still pending are dropped; their timers stay idle for good.
        for (auto& [key, timer] : deadlines) {
            timer->pending = false;
        }
        deadlines.clear();
    }

    void stop()
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        wake.notify_one();
    }

    // Under the lock: puts the timer in line; wakes the worker only when it
    // sleeps past the new deadline.
    void arm(const std::shared_ptr<TimerCore>& timer, Clock::time_point deadline)
    {
        disarm(*timer);
        timer->slot = deadlines.emplace(DeadlineKey{deadline, nextOrder++}, timer).first;
        timer->pending = true;
        if (deadline < wakeAt) {
            wake.notify_one();
        }
    }

    // Under the lock.
    void disarm(TimerCore& timer)
    {
        if (timer.pending) {
            timer.pending = false;
            deadlines.erase(timer.slot);
        }
    }

    // Under the lock: waits for a handler of `timer` running on the worker,
    // unless this is the worker, inside that very handler.
    void waitForHandler(std::unique_lock<std::mutex>& guard, const TimerCore& timer)
    {
        if (std::this_thread::get_id() != worker) {
            handlerDone.wait(guard, [&timer] { return !timer.running; });
        }
    }

    std::mutex lock;
    bool stopping = false;

private:
    void sleep(std::unique_lock<std::mutex>& guard)
    {
        wakeAt = deadlines.empty() ? Clock::time_point::max() : deadlines.begin()->first.first;
        if (wakeAt == Clock::time_point::max()) {
            wake.wait(guard);
        } else {
            wake.wait_until(guard, wakeAt);
        }
        wakeAt = Clock::time_point::min();  // awake: nobody needs to wake us
    }

    void fire(std::unique_lock<std::mutex>& guard, DeadlineMap::iterator due)
    {
        std::shared_ptr<TimerCore> timer = std::move(due->second);
        deadlines.erase(due);
        timer->pending = false;
        timer->running = true;
        TimerHandler* handler = timer->handler;
        Timer* owner = timer->owner;
        const uint64_t changes = timer->changes;

        guard.unlock();
        spdlog::debug("Timer-Timeout : {} ", timer->name);
        if (handler != nullptr) {
            handler->onTimerEvent(*owner);
        }
        guard.lock();

        timer->running = false;
        if (!timer->singleShot && !timer->killed && timer->changes == changes) {
            // Periodic: the next countdown begins at the end of the handler.
            arm(timer, Clock::now() + timer->duration);
        }
        handlerDone.notify_all();
    }

    std::condition_variable wake;         // the worker: an earlier deadline, or the end
    std::condition_variable handlerDone;  // callers waiting for a running handler
    DeadlineMap deadlines;
    uint64_t nextOrder = 0;
    Clock::time_point wakeAt = Clock::time_point::min();
    std::thread::id worker;
};

namespace {

class TimerInternal : public Timer {
public:
    using Deadlines = DefaultTimerService::Deadlines;

    TimerInternal(std::shared_ptr<Deadlines> service, const std::string& name, bool singleShot)
        : service_(std::move(service)), core_(std::make_shared<TimerCore>(name, singleShot))
    {
        core_->owner = this;
    }

    ~TimerInternal() override
    {
        std::unique_lock<std::mutex> guard(service_->lock);
        core_->killed = true;
        core_->handler = nullptr;
        service_->disarm(*core_);
        // Released from inside its own handler, the timer does not wait for
        // itself: the worker lets go of the core once the handler returns.
        service_->waitForHandler(guard, *core_);
    }

    void startTimer(std::chrono::milliseconds duration) override
    {
        std::unique_lock<std::mutex> guard = lockForChange();
        if (!guard) {
            return;
        }
        service_->waitForHandler(guard, *core_);
        core_->duration = duration;
        service_->arm(core_, Clock::now() + duration);
    }

    void stopTimer() override
    {
        std::unique_lock<std::mutex> guard = lockForChange();
        if (!guard) {
            return;
        }
        service_->disarm(*core_);
        service_->waitForHandler(guard, *core_);
    }

    void setTimerHandler(TimerHandler& handler) override
    {
        std::unique_lock<std::mutex> guard(service_->lock);
        service_->waitForHandler(guard, *core_);
        core_->handler = &handler;
    }

    void resetTimerHandler() override
    {
        std::unique_lock<std::mutex> guard(service_->lock);
        core_->handler = nullptr;
        service_->waitForHandler(guard, *core_);
    }

    const std::string& getName() const override { return core_->name; }

private:
    // The lock, for a start or a stop; not held (and the error logged) when
    // the timer is being destroyed or its service is gone.
    std::unique_lock<std::mutex> lockForChange()
    {
        std::unique_lock<std::mutex> guard(service_->lock);
        if (core_->killed || service_->stopping) {
            guard.unlock();
            spdlog::error("Timer-killed : {}", core_->name);
        } else {
            ++core_->changes;
        }
        return guard;
    }

    std::shared_ptr<Deadlines> service_;
    std::shared_ptr<TimerCore> core_;
};

}  // namespace

DefaultTimerService::DefaultTimerService()
    : deadlines_(std::make_shared<Deadlines>()), worker_(startWorkerThread([deadlines = deadlines_] { deadlines->run(); }))
{
}

DefaultTimerService::~DefaultTimerService()
{
    deadlines_->stop();
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();  // destroyed by a handler: the worker ends once it returns
    } else {
        worker_.join();
    }
}

std::shared_ptr<Timer> DefaultTimerService::createTimer(const std::string& name, bool singleShot)
{
    return std::make_shared<TimerInternal>(deadlines_, name, singleShot);
}
