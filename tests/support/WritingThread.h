#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "tests/support/TimeScale.h"

namespace test {

// Whether the thread `thread` of this process sleeps waiting for a lock.
inline bool waitsForALock(pid_t thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string address;
    unsigned long operation = 0;
    if (!(call >> number >> address >> std::hex >> operation) || number != SYS_futex) {
        return false;
    }
    const unsigned long command = operation & FUTEX_CMD_MASK;
    return command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET;
}

// A write to an output, on a thread of its own.
class WritingThread {
public:
    explicit WritingThread(std::function<void()> write)
        : written_(std::async(std::launch::async, [this, write = std::move(write)] {
              thread_ = gettid();
              write();
          }))
    {
    }

    // Whether it sleeps waiting for the output.
    bool waiting() const { return thread_ != 0 && waitsForALock(thread_); }

    // Whether the write returns within the hang ceiling `quiet` (scaled).
    bool returns(std::chrono::milliseconds quiet) const
    {
        return written_.wait_for(scaled(quiet)) == std::future_status::ready;
    }

private:
    std::atomic<pid_t> thread_{0};
    std::future<void> written_;  // its end waits for the write's end
};

}  // namespace test
