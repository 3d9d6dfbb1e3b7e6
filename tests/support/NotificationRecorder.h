#pragma once

// A notification listener that keeps every notification it receives, from
// whichever thread delivers it, and lets a test wait for the n-th one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "client/link/DkMessages.h"
#include "tests/support/TimeScale.h"

namespace test {

class RecordingNotifications : public NotificationListener {
public:
    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back(notification);
        changed_.notify_all();
    }

    // The n-th notification (from 1), or null when it does not come within `timeout`.
    std::shared_ptr<DkNotification> waitNth(size_t n, std::chrono::milliseconds timeout = scaled(std::chrono::seconds(10)))
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, timeout, [&] { return received_.size() >= n; })) {
            return nullptr;
        }
        return received_[n - 1];
    }

    std::vector<std::shared_ptr<DkNotification>> received()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<DkNotification>> received_;
};

}  // namespace test
