#pragma once

#include <mutex>
#include <thread>

// The handle of a physical layer's receive thread, joined by whoever closes
// the layer, so a layer is never freed while its thread still runs. A layer
// closed from that very thread (a layer above, or a stack listener, reacting
// to the link-loss report the thread sends) cannot join it there: the handle
// stays held, and the next release from another thread (the layer's next
// connect or close, or its destruction) joins the thread once its report is over.
class ReceiveThread {
public:
    ReceiveThread() = default;
    ~ReceiveThread() { releaseOrDetach(); }

    ReceiveThread(const ReceiveThread&) = delete;
    ReceiveThread& operator=(const ReceiveThread&) = delete;

    // Takes over a started thread, after releasing any earlier one.
    void hold(std::thread thread)
    {
        releaseOrDetach();
        std::lock_guard<std::mutex> guard(lock_);
        thread_ = std::move(thread);
    }

    // Joins the held thread and drops its handle; on that very thread, keeps
    // the handle for a later release. False when none was held.
    bool release()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!thread_.joinable()) {
                return false;
            }
            if (thread_.get_id() == std::this_thread::get_id()) {
                return true;
            }
            thread = std::move(thread_);
        }
        thread.join();
        return true;
    }

private:
    // As release(), but a handle of the calling thread itself is detached:
    // the link is opened again, or the layer freed, from within its own
    // report. The thread holds nothing of the new link; a layer freed from
    // its own receive thread is outlived by it, which no caller may do.
    void releaseOrDetach()
    {
        release();
        std::lock_guard<std::mutex> guard(lock_);
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    std::mutex lock_;
    std::thread thread_;
};
