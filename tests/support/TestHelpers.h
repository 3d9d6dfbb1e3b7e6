#pragma once

// Small helpers shared by the tests: a call count other threads bump and a
// test waits for, a notification listener that drops everything, the error
// code of a device command that fails, the ways the kit fails a request, the
// message of an exception, a count of the places a text occurs, and a
// temporary directory.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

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

// The final states of a request that the kit or the link failed, each with
// the error code its caller gets.
inline constexpr std::pair<DkRequest::Status, RequestError::ErrorCode> KIT_FAILURES[] = {
    {DkRequest::TIMED_OUT, RequestError::TIMEOUT},
    {DkRequest::REJECTED, RequestError::REQ_REJECTED},
    {DkRequest::CANCELLED, RequestError::DISCONNECTED},
};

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

// A fresh directory in the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kitsh")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test
