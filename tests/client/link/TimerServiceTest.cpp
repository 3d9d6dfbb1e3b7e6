#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <list>
#include <thread>

#include "client/link/TimerService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::chrono_literals;

// Counts its calls, remembers the thread of the last one.
class CountingHandler : public TimerHandler, public test::CallCount {
public:
    void onTimerEvent(Timer&) override
    {
        thread_ = std::this_thread::get_id();
        bump();
    }
    std::thread::id thread() const { return thread_; }

private:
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
        while (!go) {
        }
        timer->stopTimer();
        starter.join();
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
    int calls = handler.calls();
    timer.reset();
    EXPECT_EQ(handler.calls(), calls);
}

TEST_F(TimerServiceTest, ExpiryWithoutHandlerOnlyLogs)
{
    test::LogCapture logs;
    auto timer = service.createTimer("lonely", true);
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
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    }
}

}  // namespace
