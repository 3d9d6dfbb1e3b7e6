#pragma once

#include <algorithm>
#include <chrono>

// The bound of a write that waits for its link to take the frame's bytes: it
// runs out once the link has shown no progress for the bound, and each sign
// of progress starts it anew. A device that reads slowly but keeps reading
// thus gets the whole frame, however long that takes, while one that stopped
// fails the write within the bound.
//
// It also paces the write's looks at the link. Such a wait can last minutes,
// and each look wakes the writing thread: the pauses between looks grow,
// each twice the one before, from a few tens of microseconds (a link busy
// only a moment) up to a sixteenth of the bound, so that a write waiting on
// a stalled or slow link looks at it a few dozen times per bound at most. A
// look that sees progress only late starts the bound anew late: the bound
// stretches by at most one pause, never shrinks, and a last look comes as
// the bound runs out. A link that can tell when it will be ready again (a
// serial port passing its bytes on at its baud rate) sets the next pause
// itself.
class StallBound {
public:
    explicit StallBound(std::chrono::milliseconds bound)
        : bound_(bound),
          longestPause_(std::max<std::chrono::nanoseconds>(bound / 16, kFirstPause)),
          deadline_(Clock::now() + bound)
    {
    }

    // The link took bytes: the bound starts anew.
    void progressed() { deadline_ = Clock::now() + bound_; }

    bool expired() const { return Clock::now() >= deadline_; }

    // How long to wait before the next look at the link, never past the end
    // of the bound; the pause after it is twice as long, up to the longest.
    std::chrono::nanoseconds nextPause()
    {
        const std::chrono::nanoseconds left = std::max<std::chrono::nanoseconds>(deadline_ - Clock::now(), {});
        const std::chrono::nanoseconds pause = std::min(pause_, left);
        pause_ = std::min(pause_ * 2, longestPause_);
        return pause;
    }

    // The pause before the next look when the link cannot be ready before
    // `ready`; the pauses go on growing from there.
    std::chrono::nanoseconds pauseUntilReady(std::chrono::nanoseconds ready)
    {
        pause_ = std::clamp<std::chrono::nanoseconds>(ready, kFirstPause, longestPause_);
        return nextPause();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kFirstPause{std::chrono::microseconds(50)};

    std::chrono::milliseconds bound_;
    std::chrono::nanoseconds longestPause_;
    Clock::time_point deadline_;
    std::chrono::nanoseconds pause_ = kFirstPause;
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
