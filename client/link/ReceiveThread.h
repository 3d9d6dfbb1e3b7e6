#pragma once

#include <mutex>
#include <thread>

// The handle of a physical layer's receive thread. It is given up exactly
// once, whoever closes the layer: joined, or detached when the layer is
// closed from that very thread (a layer above reacting to the link-loss
// report it sends), so a layer is never freed while its thread still runs.
class ReceiveThread {
public:
    ReceiveThread() = default;
    ~ReceiveThread() { release(); }

    ReceiveThread(const ReceiveThread&) = delete;
    ReceiveThread& operator=(const ReceiveThread&) = delete;

    // Takes over a started thread, after releasing any earlier one.
    void hold(std::thread thread)
    {
        release();
        std::lock_guard<std::mutex> guard(lock_);
        thread_ = std::move(thread);
    }

    // Joins or detaches the held thread; false when none was held.
    bool release()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(lock_);
            thread = std::move(thread_);
        }
        if (!thread.joinable()) {
            return false;
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
        return true;
    }

private:
    std::mutex lock_;
    std::thread thread_;
};
