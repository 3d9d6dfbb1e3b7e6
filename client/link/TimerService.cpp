#include "client/link/TimerService.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

namespace {

enum class TimerState { IDLE = 0, START = 1, RUNNING = 2, STOP = 3, KILL = 4 };

// Everything the worker thread touches. The worker holds its own reference,
// so a timer released from inside its handler (on the worker thread) does not
// pull the state away from under the running loop.
struct TimerCore {
    TimerCore(std::string timerName, bool isSingleShot) : name(std::move(timerName)), singleShot(isSingleShot) {}

    const std::string name;
    const bool singleShot;

    std::mutex handlerLock;
    TimerHandler* handler = nullptr;
    Timer* owner = nullptr;

    std::mutex workerLock;
    std::condition_variable wakeUp;
    TimerState state = TimerState::IDLE;
    std::chrono::milliseconds duration{0};

    void onTimeout()
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        if (handler != nullptr) {
            handler->onTimerEvent(*owner);
        }
    }

    // Counts one duration down; returns with the worker lock held.
    void countDown(std::unique_lock<std::mutex>& lock)
    {
        auto deadline = std::chrono::steady_clock::now() + duration;
        bool interrupted = wakeUp.wait_until(lock, deadline, [this] { return state != TimerState::RUNNING; });
        if (!interrupted) {
            lock.unlock();
            spdlog::debug("Timer-Timeout : {} ", name);
            onTimeout();
            lock.lock();
        }
        if (singleShot && state == TimerState::RUNNING) {
            state = TimerState::IDLE;
        }
    }

    static void run(std::shared_ptr<TimerCore> core)
    {
        std::unique_lock<std::mutex> lock(core->workerLock);
        while (true) {
            switch (core->state) {
            case TimerState::IDLE:
                // START, KILL, or STOP for a start cancelled before the worker took it up.
                core->wakeUp.wait(lock, [&] { return core->state != TimerState::IDLE; });
                break;
            case TimerState::START:
                core->state = TimerState::RUNNING;
                core->wakeUp.notify_all();
                core->countDown(lock);
                break;
            case TimerState::RUNNING:  // periodic: a new countdown from the end of the handler
                core->countDown(lock);
                break;
            case TimerState::STOP:
                core->state = TimerState::IDLE;
                core->wakeUp.notify_all();
                break;
            case TimerState::KILL:
                return;
            }
        }
    }
};

class TimerInternal : public Timer {
public:
    TimerInternal(const std::string& name, bool singleShot) : core_(std::make_shared<TimerCore>(name, singleShot))
    {
        core_->owner = this;
        worker_ = std::thread(&TimerCore::run, core_);
    }

    ~TimerInternal() override
    {
        const bool onOwnWorker = std::this_thread::get_id() == worker_.get_id();
        if (onOwnWorker) {
            // Released from inside the handler: the worker holds the handler
            // lock right now, so neither take it nor join; the worker sees
            // KILL once the handler returns and ends by itself.
            core_->handler = nullptr;
        } else {
            std::lock_guard<std::mutex> guard(core_->handlerLock);
            core_->handler = nullptr;
        }
        {
            std::lock_guard<std::mutex> guard(core_->workerLock);
            core_->state = TimerState::KILL;
            core_->wakeUp.notify_all();
        }
        if (onOwnWorker) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }

    void startTimer(std::chrono::milliseconds duration) override
    {
        control(
            [duration](TimerCore& core) {
                core.duration = duration;
                core.state = TimerState::START;
                core.wakeUp.notify_all();
            },
            [](const TimerCore& core) { return core.state != TimerState::START; });
    }

    void stopTimer() override
    {
        control(
            [](TimerCore& core) {
                // A start not yet taken up by the worker is cancelled the same way.
                if (core.state == TimerState::RUNNING || core.state == TimerState::START) {
                    core.state = TimerState::STOP;
                    core.wakeUp.notify_all();
                }
            },
            [](const TimerCore& core) { return core.state == TimerState::IDLE || core.state == TimerState::KILL; });
    }

    void setTimerHandler(TimerHandler& handler) override
    {
        std::lock_guard<std::mutex> guard(core_->handlerLock);
        core_->handler = &handler;
    }

    void resetTimerHandler() override
    {
        std::lock_guard<std::mutex> guard(core_->handlerLock);
        core_->handler = nullptr;
    }

    const std::string& getName() const override { return core_->name; }

private:
    // Changes the state under both locks, then waits for the worker to take
    // the change up. The handler lock is released before the wait: the worker
    // may need it to finish a countdown that expired just now.
    template <typename Change, typename Done>
    void control(Change change, Done done)
    {
        // A local reference: the handler may release this timer while we wait.
        std::shared_ptr<TimerCore> core = core_;
        std::unique_lock<std::mutex> handlerGuard(core->handlerLock);
        std::unique_lock<std::mutex> lock(core->workerLock);
        if (core->state == TimerState::KILL) {
            spdlog::error("Timer-killed : {}", core->name);
            return;
        }
        change(*core);
        handlerGuard.unlock();
        core->wakeUp.wait(lock, [&] { return done(*core); });
    }

    std::shared_ptr<TimerCore> core_;
    std::thread worker_;
};

}  // namespace

std::shared_ptr<Timer> DefaultTimerService::createTimer(const std::string& name, bool singleShot)
{
    return std::make_shared<TimerInternal>(name, singleShot);
}
