#include "cli/shell/JobOutputRelay.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "cli/shell/WholeLineOutput.h"

namespace {

// What one read of a pipe takes: a pipe's whole content, as the system
// sizes it unless told otherwise.
constexpr std::size_t READ_SIZE = 65536;

}  // namespace

JobOutputRelay::Followed::Followed(Descriptor pipe, std::ostream& out)
    : pipe(std::move(pipe)), out(&out), bytes(std::make_unique_for_overwrite<char[]>(kLongestLine + READ_SIZE))
{
}

JobOutputRelay::~JobOutputRelay()
{
    stop();
}

JobOutputRelay& JobOutputRelay::ofShellLines()
{
    static JobOutputRelay relay;
    return relay;
}

void JobOutputRelay::follow(Descriptor pipe, std::ostream& out)
{
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;  // the pipe closes here
    }
    if (serving_) {
        added_.push_back(Followed(std::move(pipe), out));
        wakeServer();
        return;
    }
    // A server that cannot be woken could not be stopped either: the pipe
    // closes here.
    Descriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        return;
    }
    // A server that has ended has let go of the lock for good: joining it
    // waits at most for its return.
    if (server_.joinable()) {
        server_.join();
    }
    added_.push_back(Followed(std::move(pipe), out));
    wake_ = std::move(wake);
    serving_ = true;
    server_ = std::thread(&JobOutputRelay::serve, this);
}

void JobOutputRelay::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (serving_) {
            wakeServer();
        }
    }
    if (server_.joinable()) {
        server_.join();
    }
}

void JobOutputRelay::wakeServer()
{
    const uint64_t one = 1;
    // A wake-up that finds the counter set is one already on its way.
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

void JobOutputRelay::serve()
{
    pthread_setname_np(pthread_self(), kThreadName);
    std::vector<Followed> followed;
    std::vector<pollfd> ready;
    while (true) {
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            std::move(added_.begin(), added_.end(), std::back_inserter(followed));
            added_.clear();
            stopping = stopping_;
            if (followed.empty()) {
                serving_ = false;
                wake_.close();
                return;
            }
        }
        if (stopping) {
            // Nothing is added once the stop has begun: the next turn ends.
            for (Followed& job : followed) {
                finish(job);
            }
            followed.clear();
            continue;
        }

        ready.clear();
        for (const Followed& job : followed) {
            ready.push_back({job.pipe.get(), POLLIN, 0});
        }
        ready.push_back({wake_.get(), POLLIN, 0});
        if (poll(ready.data(), ready.size(), -1) <= 0) {
            continue;  // EINTR
        }
        if (ready.back().revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
        }
        // Each pipe gets one read per turn: a job that writes without end
        // holds up neither the others nor a stop.
        std::size_t index = 0;
        const auto ended = std::remove_if(followed.begin(), followed.end(), [&](Followed& job) {
            const bool woken = ready[index++].revents != 0;
            if (!woken || relayAvailable(job)) {
                return false;
            }
            finish(job);
            return true;
        });
        followed.erase(ended, followed.end());
    }
}

ssize_t JobOutputRelay::relayOnce(Followed& followed, std::size_t most)
{
    // After a short line begun, a read takes no more than one block has room
    // for, so that the lines it ends go out in one block rather than in one
    // and a small second one. After a long one, that room is small: a read
    // takes all it can, so that a line of the longest, which needs a byte
    // more than the room, does not wait for a read of its end alone.
    const std::size_t room = followed.held < kLongestLine / 2 ? kLongestLine - followed.held : READ_SIZE;
    const ssize_t count = read(followed.pipe.get(), followed.bytes.get() + followed.held, std::min(room, most));
    if (count > 0) {
        take(followed, static_cast<std::size_t>(count));
    }
    return count;
}

bool JobOutputRelay::relayAvailable(Followed& followed)
{
    const ssize_t count = relayOnce(followed, READ_SIZE);
    if (followed.outputFailed) {
        return false;
    }
    return count > 0 || (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
}

void JobOutputRelay::finish(Followed& followed)
{
    // What waits now, and no more: a job that writes on would keep a read
    // until the end going for ever.
    int waiting = 0;
    if (ioctl(followed.pipe.get(), FIONREAD, &waiting) != 0) {
        waiting = 0;
    }
    while (waiting > 0 && !followed.outputFailed) {
        const ssize_t count = relayOnce(followed, static_cast<std::size_t>(waiting));
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        waiting -= static_cast<int>(count);
    }
    // A last line without its end gets one.
    if (followed.held > 0 && !followed.outputFailed) {
        followed.bytes[followed.held] = '\n';
        take(followed, 1);
    }
    followed.pipe.close();
}

void JobOutputRelay::take(Followed& followed, std::size_t count)
{
    char* const bytes = followed.bytes.get();
    const std::size_t held = followed.held;  // no line end among them
    const std::size_t size = held + count;
    std::size_t start = 0;  // of what is not printed yet
    while (!followed.outputFailed) {
        // A block ends at the last line end within the longest line's length:
        // the lines before it are whole and none is longer, so they go out as
        // they are, without a look at each.
        const std::size_t window = start + std::min(size - start, kLongestLine);
        const std::size_t from = std::max(start, held);
        const void* lastEnd = from < window ? memrchr(bytes + from, '\n', window - from) : nullptr;
        if (lastEnd != nullptr) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lastEnd) - bytes) + 1;
            print(followed, start, end - start);
            start = end;
            continue;
        }
        // A line begun that may still end within the longest waits for the
        // rest.
        if (size - start <= kLongestLine) {
            break;
        }
        const std::size_t past = start + kLongestLine;
        if (bytes[past] == '\n') {
            // A line of the longest and its end.
            print(followed, start, kLongestLine + 1);
            start = past + 1;
            continue;
        }
        // A longer line: a piece of the longest, with an end in place of the
        // byte that goes on, which then begins the rest.
        const char next = bytes[past];
        bytes[past] = '\n';
        print(followed, start, kLongestLine + 1);
        bytes[past] = next;
        start = past;
    }
    followed.held = size - start;
    if (start > 0) {
        std::memmove(bytes, bytes + start, followed.held);
    }
}

void JobOutputRelay::print(Followed& followed, std::size_t start, std::size_t size)
{
    const std::string_view block(followed.bytes.get() + start, size);
    if (!writeWholeBlock(*followed.out, block, WholeLineBuffer::Turn::AfterWaiting)) {
        followed.outputFailed = true;
    }
}
