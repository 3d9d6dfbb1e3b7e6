#pragma once

// Small helpers shared by the tests: a call count other threads bump and a
// test waits for, a notification listener that drops everything, the error
// code of a device command that fails, the message of an exception, and a
// count of the places a text occurs.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "client/link/DkCommand.h"
#include "client/link/DkMessages.h"
#include "tests/support/TimeScale.h"

namespace test {

class CallCount {
public:
    void bump()
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++calls_;
        changed_.notify_all();
    }
    int calls()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    bool waitCalls(int n, std::chrono::milliseconds timeout = scaled(std::chrono::seconds(10)))
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return calls_ >= n; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int calls_ = 0;
};

// Counts the link losses a stack reports.
class StackLossCounter : public DkStackListener, public CallCount {
public:
    void stackDisconnectedInd() override { bump(); }
};

// Drops every notification.
class IgnoredNotifications : public NotificationListener {
public:
    void notificationReceived(const std::shared_ptr<DkNotification>&) override {}
};

// The code of the RequestError that `run` throws; nothing when it succeeds.
inline std::optional<RequestError::ErrorCode> requestErrorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RequestError& e) {
        return e.getErrorCode();
    }
    return std::nullopt;
}

// Has `endWith(status)` end the next requests without an answer in each way
// they can (time-out, rejection, link loss, failed send) and checks that
// `call` then throws the RequestError code of that way.
inline void expectKitFailuresReachTheCaller(const std::function<void(DkRequest::Status)>& endWith,
                                            const std::function<void()>& call)
{
    const std::pair<DkRequest::Status, RequestError::ErrorCode> failures[] = {
        {DkRequest::TIMED_OUT, RequestError::TIMEOUT},
        {DkRequest::REJECTED, RequestError::REQ_REJECTED},
        {DkRequest::CANCELLED, RequestError::DISCONNECTED},
        {DkRequest::SEND_FAILED, RequestError::FAILED_TO_SEND_REQUEST},
    };
    for (const auto& [status, code] : failures) {
        endWith(status);
        EXPECT_EQ(requestErrorOf(call), code) << status;
    }
}

// The same for every request `id` that `stack` (a ScriptedDkStack) is sent.
template <typename Stack>
void expectKitFailuresReachTheCaller(Stack& stack, DkCommandId id, const std::function<void()>& call)
{
    expectKitFailuresReachTheCaller([&](DkRequest::Status status) { stack.endWith(id, status); }, call);
}

// The what() text of the exception of type E that `run` throws; a test failure
// and an empty text when it throws nothing.
template <typename E>
std::string whatOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// The places `needle` starts at in `text`, overlapping ones included.
inline size_t countOccurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace test
