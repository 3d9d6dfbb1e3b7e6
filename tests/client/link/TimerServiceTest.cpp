/*
 * Tests DefaultTimerService and the timers it creates, where the second createTimer argument
 * selects single-shot (true) or periodic (false). Handlers run on a worker thread, not the
 * caller's. The tests pin down the ordering rules. stopTimer returns only once no handler is
 * running, and none will run afterwards. A restart replaces the running countdown. A handler may
 * restart, stop or release its own timer. A timer that outlives its service is dead and logs each
 * use. CountingHandler counts calls through test::CallCount, whose waitCalls reports whether a
 * given count was reached. It also records which thread made the last call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <thread>
#include <vector>

#include "client/link/TimerService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

// Counts its calls, remembers the thread of the last one.
class CountingHandler : public TimerHandler, public test::CallCount {
public:
    void onTimerEvent(Timer&) override
    {
        // The thread is stored before bump() so that a test returning from waitCalls reads the
        // thread of that very call.
        thread_ = std::this_thread::get_id();
        bump();
    }
    std::thread::id thread() const { return thread_; }

private:
    // Atomic because it is written on the worker thread and read on the test thread.
    std::atomic<std::thread::id> thread_;
};

class TimerServiceTest : public ::testing::Test {
protected:
    DefaultTimerService service;
    CountingHandler handler;
};

TEST_F(TimerServiceTest, SingleShotFiresOnceOnItsOwnThread)
{
    auto timer = service.createTimer("one", true);
    EXPECT_EQ(timer->getName(), "one");
    timer->setTimerHandler(handler);
    timer->startTimer(10ms);
    ASSERT_TRUE(handler.waitCalls(1));
    EXPECT_NE(handler.thread(), std::this_thread::get_id());
    timer->stopTimer();  // idle again: returns at once
    EXPECT_EQ(handler.calls(), 1);
}

TEST_F(TimerServiceTest, RestartReplacesTheRunningCountdown)
{
    auto timer = service.createTimer("restart", true);
    timer->setTimerHandler(handler);
    timer->startTimer(1h);
    // If the second start did not replace the one-hour countdown, the handler could not fire
    // within waitCalls' limit.
    timer->startTimer(10ms);
    EXPECT_TRUE(handler.waitCalls(1));
}

TEST_F(TimerServiceTest, StopBeforeDeadlineAndDestructionNeverRunTheHandler)
{
    auto timer = service.createTimer("stopped", true);
    timer->setTimerHandler(handler);
    timer->stopTimer();  // never started
    timer->startTimer(1h);
    timer->stopTimer();
    timer->startTimer(1h);
    timer.reset();  // destroying a running timer joins its worker
    EXPECT_EQ(handler.calls(), 0);
}

// The handler stays blocked until released, so stopTimer on another thread must still be waiting
// 50 ms later. Once released, stopTimer may return only after the handler has finished.
TEST_F(TimerServiceTest, StopWaitsForARunningHandler)
{
    struct BlockingHandler : TimerHandler {
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> finished{false};
        void onTimerEvent(Timer&) override
        {
            entered.set_value();
            released.wait();
            finished = true;
        }
    } blocking;

    auto timer = service.createTimer("blocking", true);
    timer->setTimerHandler(blocking);
    timer->startTimer(1ms);
    blocking.entered.get_future().wait();

    auto stopped = std::async(std::launch::async, [&] { timer->stopTimer(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    blocking.release.set_value();
    stopped.wait();
    EXPECT_TRUE(blocking.finished);
}

TEST_F(TimerServiceTest, StopRacingAStartFromAnotherThreadNeverHangs)
{
    // A response can end a request on the receive thread while the command
    // thread is still starting its timer.
    auto timer = service.createTimer("race", true);
    timer->setTimerHandler(handler);
    for (int i = 0; i < 300; ++i) {
        std::atomic<bool> go{false};
        std::thread starter([&] {
            go = true;
            timer->startTimer(1h);
        });
        // A busy wait until the starter thread runs, so that stopTimer lands as close as possible
        // to startTimer.
        while (!go) {
        }
        timer->stopTimer();
        starter.join();
        // Covers the order where startTimer came after the first stop, so no one-hour countdown
        // stays armed into the next round.
        timer->stopTimer();
    }
    EXPECT_EQ(handler.calls(), 0);
}

TEST_F(TimerServiceTest, PeriodicTimerKeepsFiringUntilStopped)
{
    auto timer = service.createTimer("periodic", false);
    timer->setTimerHandler(handler);
    timer->startTimer(1ms);
    ASSERT_TRUE(handler.waitCalls(3));
    timer->stopTimer();
    // After stopTimer the count is frozen; destroying the timer must not add a late call.
    int calls = handler.calls();
    timer.reset();
    EXPECT_EQ(handler.calls(), calls);
}

TEST_F(TimerServiceTest, ExpiryWithoutHandlerOnlyLogs)
{
    test::LogCapture logs;
    auto timer = service.createTimer("lonely", true);
    // With no handler set, expiry only writes a "Timer-Timeout : <name> " log line.
    timer->startTimer(1ms);
    EXPECT_TRUE(logs.waitFor("Timer-Timeout : lonely "));
}

TEST_F(TimerServiceTest, TimerReleasedFromInsideItsOwnHandler)
{
    // The last reference goes away on the worker thread, inside the handler:
    // this must neither join the worker from itself nor deadlock.
    struct SelfReleasingHandler : TimerHandler {
        std::shared_ptr<Timer> self;
        std::promise<void> done;
        void onTimerEvent(Timer&) override
        {
            self.reset();
            done.set_value();
        }
    };
    std::list<SelfReleasingHandler> handlers;  // outlive the detached workers' last steps
    for (int i = 0; i < 50; ++i) {
        SelfReleasingHandler& releasing = handlers.emplace_back();
        auto future = releasing.done.get_future();
        releasing.self = service.createTimer("self", true);
        releasing.self->setTimerHandler(releasing);
        releasing.self->startTimer(1ms);
        // A bounded wait turns a self-join or deadlock into a failure instead of a hang.
        ASSERT_EQ(future.wait_for(test::scaled(10s)), std::future_status::ready);
    }
}

TEST_F(TimerServiceTest, ManyTimersWithEqualAndDecreasingDeadlinesEachFireOnce)
{
    // One worker serves them all: each later, shorter countdown must wake it
    // before the earlier, longer ones; equal durations must not hide one another.
    constexpr int kTimers = 60;
    std::vector<CountingHandler> handlers(kTimers);
    std::vector<std::shared_ptr<Timer>> timers;
    // This one-hour timer stays pending throughout: the short ones must not queue behind it, and
    // it must never fire.
    auto longest = service.createTimer("longest", true);
    longest->setTimerHandler(handler);
    longest->startTimer(1h);
    for (int i = 0; i < kTimers; ++i) {
        timers.push_back(service.createTimer("t" + std::to_string(i), true));
        timers.back()->setTimerHandler(handlers[i]);
        // Integer division gives three timers per duration: i = 0..2 run 20 ms, i = 3..5 run 19
        // ms, and i = 57..59 run 1 ms.
        timers.back()->startTimer(std::chrono::milliseconds(20 - i / 3));  // 20, 20, 20, 19, ... 1
    }
    std::thread::id worker;
    for (auto& h : handlers) {
        ASSERT_TRUE(h.waitCalls(1));
        worker = h.thread();
    }
    for (auto& h : handlers) {
        EXPECT_EQ(h.calls(), 1);
        // Every handler ran on the same thread, the single worker.
        EXPECT_EQ(h.thread(), worker);
    }
    EXPECT_EQ(handler.calls(), 0);
}

TEST_F(TimerServiceTest, StopRacingAnExpiringDeadline)
{
    // Whichever wins, once stopTimer returns the handler neither runs nor will.
    struct TrackingHandler : TimerHandler {
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        void onTimerEvent(Timer&) override
        {
            inside = true;
            std::this_thread::sleep_for(50us);
            ++calls;
            inside = false;
        }
    } tracking;
    auto timer = service.createTimer("racing", true);
    timer->setTimerHandler(tracking);
    CountingHandler sentinel;
    auto after = service.createTimer("after", true);
    after->setTimerHandler(sentinel);
    for (int i = 0; i < 200; ++i) {
        timer->startTimer(1ms);
        // The delay grows in 5 us steps from 0 to 995 us, so the stop sweeps across the 1 ms
        // deadline, both before and after it.
        std::this_thread::sleep_for(std::chrono::microseconds(i * 5));
        timer->stopTimer();
        // Whichever side won, once stopTimer has returned the handler must not be mid-run.
        EXPECT_FALSE(tracking.inside);
        const int calls = tracking.calls;
        // Due no earlier than the stopped countdown: once it has run, that one never will.
        after->startTimer(1ms);
        // The sentinel is reused, so after round i it has counted i + 1 calls.
        ASSERT_TRUE(sentinel.waitCalls(i + 1));
        EXPECT_EQ(tracking.calls, calls);
    }
}

TEST_F(TimerServiceTest, HandlerRestartsAndStopsItsOwnTimerWithoutWaiting)
{
    struct RearmingHandler : TimerHandler, test::CallCount {
        // These start and stop calls run on the worker, inside the handler; if they waited for the
        // running handler, they would wait for themselves.
        void onTimerEvent(Timer& timer) override
        {
            bump();
            if (calls() < 3) {
                timer.startTimer(1ms);
            } else {
                timer.stopTimer();
            }
        }
    } rearming;
    auto timer = service.createTimer("rearming", false);  // periodic: the restart replaces its next countdown
    timer->setTimerHandler(rearming);
    timer->startTimer(1ms);
    ASSERT_TRUE(rearming.waitCalls(3));
    CountingHandler sentinel;
    auto after = service.createTimer("after", true);
    after->setTimerHandler(sentinel);
    // The 5 ms sentinel gives any stray rearm time to fire, yet the count must still be 3.
    after->startTimer(5ms);
    ASSERT_TRUE(sentinel.waitCalls(1));
    EXPECT_EQ(rearming.calls(), 3);
}

TEST(TimerServiceLifetime, ServiceDestroyedWithTimersPending)
{
    // Captures error-level logs, where the messages from the dead timers are expected.
    test::LogCapture logs(spdlog::level::err);
    CountingHandler handler;
    auto service = std::make_unique<DefaultTimerService>();
    auto pending = service->createTimer("pending", true);
    auto periodic = service->createTimer("periodic", false);
    pending->setTimerHandler(handler);
    periodic->setTimerHandler(handler);
    pending->startTimer(1h);
    periodic->startTimer(1ms);
    ASSERT_TRUE(handler.waitCalls(1));
    service.reset();  // ends the worker; the countdowns are dropped
    const int calls = handler.calls();

    // The timers outlive their service: they are dead, and say so.
    pending->startTimer(1ms);
    periodic->stopTimer();
    // Each dead timer logs "Timer-killed : <name>" exactly once, for the start on one and the stop
    // on the other.
    EXPECT_EQ(logs.count("Timer-killed : pending"), 1u);
    EXPECT_EQ(logs.count("Timer-killed : periodic"), 1u);
    // Clearing the handler and releasing the timers after their service is gone must also complete
    // without invoking the handler.
    pending->resetTimerHandler();
    pending.reset();
    periodic.reset();
    EXPECT_EQ(handler.calls(), calls);
}

}  // namespace
