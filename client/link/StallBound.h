#pragma once

#include <algorithm>
#include <chrono>

// The bound of a write that waits for its link to take the frame's bytes: it
// runs out once the link has shown no progress for the bound, and each sign
// of progress starts it anew. A device that reads slowly but keeps reading
// thus gets the whole frame, however long that takes, while one that stopped
// fails the write within the bound.
class StallBound {
public:
    explicit StallBound(std::chrono::milliseconds bound) : bound_(bound), deadline_(Clock::now() + bound) {}

    // The link took bytes: the bound starts anew, and so do the pauses.
    void progressed()
    {
        deadline_ = Clock::now() + bound_;
        pause_ = kFirstPause;
    }

    bool expired() const { return Clock::now() >= deadline_; }

    // How long to wait before the next look at the link: short at first, for
    // a link busy only a moment, then doubling up to a millisecond, so that a
    // long wait does not spin; never past the end of the bound.
    std::chrono::nanoseconds nextPause()
    {
        const std::chrono::nanoseconds left = std::max<std::chrono::nanoseconds>(deadline_ - Clock::now(), {});
        const std::chrono::nanoseconds pause = std::min<std::chrono::nanoseconds>(pause_, left);
        pause_ = std::min(pause_ * 2, kLongestPause);
        return pause;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kFirstPause{50};
    static constexpr std::chrono::microseconds kLongestPause{1000};

    std::chrono::milliseconds bound_;
    Clock::time_point deadline_;
    std::chrono::microseconds pause_ = kFirstPause;
};

// A count of bytes on their way out of this computer, looked at over and
// over while a write waits: a port's output queue, a socket's unsent or
// unacknowledged bytes. The write adds to it only as the link takes its
// bytes, which is progress of its own; otherwise the count falls only as the
// far end takes bytes.
class OutgoingBytes {
public:
    // Whether `count` is below the count at the last look.
    bool fell(int count)
    {
        const bool fell = seen_ && count < last_;
        seen_ = true;
        last_ = count;
        return fell;
    }

private:
    bool seen_ = false;
    int last_ = 0;
};
