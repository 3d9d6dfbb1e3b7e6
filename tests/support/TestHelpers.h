#pragma once

// Small helpers shared by the tests: a call count other threads bump and a
// test waits for, and the error code of a device command that fails.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "client/link/DkCommand.h"
#include "client/link/DkMessages.h"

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
    bool waitCalls(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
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

}  // namespace test
