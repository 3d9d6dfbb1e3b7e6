#include "cli/shell/JobOutputRelay.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

#include "cli/shell/WholeLineOutput.h"

namespace {

// What one read of a pipe takes: a pipe's whole content, as the system
// sizes it unless told otherwise.
constexpr std::size_t READ_SIZE = 65536;

}  // namespace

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
        added_.push_back({std::move(pipe), &out, {}});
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
    added_.push_back({std::move(pipe), &out, {}});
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
    char buffer[READ_SIZE];
    const ssize_t count = read(followed.pipe.get(), buffer, std::min(sizeof buffer, most));
    if (count > 0) {
        take(followed, std::string_view(buffer, static_cast<std::size_t>(count)));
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
    if (!followed.held.empty() && !followed.outputFailed) {
        take(followed, "\n");
    }
    followed.pipe.close();
}

void JobOutputRelay::take(Followed& followed, std::string_view bytes)
{
    std::string& held = followed.held;
    std::string block;
    while (!bytes.empty()) {
        const std::size_t room = kLongestLine - held.size();
        const std::size_t end = bytes.find('\n');
        const bool ends = end != std::string_view::npos && end <= room;
        // A line that may still end within the longest waits for the rest.
        if (!ends && bytes.size() <= room) {
            held.append(bytes);
            break;
        }
        // A whole line, or a piece of one that goes on past the longest.
        const std::size_t taken = ends ? end + 1 : room;
        block += held;
        block.append(bytes.substr(0, taken));
        if (!ends) {
            block += '\n';
        }
        held.clear();
        bytes.remove_prefix(taken);
    }
    if (!block.empty() && !writeWholeBlock(*followed.out, block, WholeLineBuffer::Turn::AfterWaiting)) {
        followed.outputFailed = true;
    }
}
