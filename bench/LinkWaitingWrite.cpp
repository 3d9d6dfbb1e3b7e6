// What a write that waits on its link costs: the CPU time of the writing
// thread, as a share of one core over the wait, for a TCP kit and a serial
// kit (on a pseudo-terminal) that read slowly or not at all, and for serial
// ports played through the layer's port seam that pass bytes on at a baud
// rate (where the system counts the bytes still queued, as a UART's driver
// does, which a pseudo-terminal never does). For those, also how many times
// the write looked at the port, and how long after the port had passed the
// last byte on the write saw it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "bench/BenchLinks.h"
#include "client/link/SerialLayer.h"
#include "client/link/TcpLayer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The kit reads this many bytes a second, a few at a time; or none.
constexpr size_t kSlowKitBytesPerSecond = 576;
constexpr size_t kSlowKitRead = 64;
// How long a slow kit is given before it hangs up; a stalled one fails the
// write after the write's own bound.
constexpr auto kSlowKitWindow = 5s;

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `write` on this thread and prints its wall time and CPU time.
void report(const char* what, const std::function<void()>& write, const std::function<std::string()>& more = {})
{
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    write();
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-44s %6.2f s  cpu %8.2f ms  %6.3f %% of a core%s\n", what, wall, cpu * 1e3, 100.0 * cpu / wall,
                more ? more().c_str() : "");
    std::fflush(stdout);
}

// Reads `fd` as a slow kit does until `stop` is set, then hangs up by closing it.
std::thread slowKit(int fd, const std::atomic<bool>& stop)
{
    return std::thread([fd, &stop] {
        uint8_t buffer[kSlowKitRead];
        const auto between = std::chrono::microseconds(1000000 * kSlowKitRead / kSlowKitBytesPerSecond);
        auto next = Clock::now();
        while (!stop) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 10) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) {
                break;
            }
            next += between;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    });
}

// Runs `write`, of bytes to a kit on `kit` that reads slowly and hangs up
// after its window, or that reads nothing; then closes `kit`.
void writeToKit(const std::string& what, bool reads, int kit, const std::function<void()>& write)
{
    if (!reads) {
        report((what + " reading nothing").c_str(), write);
        ::close(kit);
        return;
    }
    std::atomic<bool> stop{false};
    std::thread reader = slowKit(kit, stop);
    std::thread hangUp([&stop] {
        std::this_thread::sleep_for(kSlowKitWindow);
        stop = true;
    });
    report((what + " reading " + std::to_string(kSlowKitBytesPerSecond) + " B/s").c_str(), write);
    hangUp.join();
    reader.join();
}

void tcpKit(bool reads)
{
    int port = 0;
    const int server = bench::listenOnLoopback(port, 4096);
    TcpLayer tcp;
    tcp.setParameters("127.0.0.1", static_cast<unsigned short>(port));
    if (!tcp.connect()) {
        std::printf("cannot connect to the kit\n");
        return;
    }
    const int kit = ::accept(server, nullptr, nullptr);
    bench::shrinkSendBufferOfPeer(kit, 4096);
    std::vector<uint8_t> frame(64 * 1024, 0x55);
    writeToKit("tcp, 64 KiB to a kit", reads, kit, [&] { tcp.send(frame); });
    tcp.disconnect();
    ::close(server);
}

void ptyKit(bool reads)
{
    bench::RawPty pty;
    SerialLayer serial;
    serial.setParameters({pty.path(), 115200, 8, 0, 0, 0});
    if (!serial.connect()) {
        std::printf("cannot open %s\n", pty.path().c_str());
        return;
    }
    pty.closeTerminal();  // the layer's own descriptor keeps it open
    // More than the terminal holds, so that the write waits on the kit.
    std::vector<uint8_t> bytes(1024 * 1024, 0x55);
    writeToKit("pty, 1 MiB to a kit", reads, pty.releaseMaster(), [&] { serial.send(bytes); });
    serial.disconnect();
}

// A serial port as the system shows one that passes its bytes on at
// `bytesPerSecond`: it takes what fits in its `buffer` bytes, and its queue
// falls steadily as it passes them on, to the kit behind it. The layer opens
// a pseudo-terminal for it, which sees none of the bytes.
class PacedPort : public SerialLayer {
public:
    PacedPort(double bytesPerSecond, size_t buffer) : bytesPerSecond_(bytesPerSecond), buffer_(buffer) {}

    int looks() const { return looks_; }
    // How long after the port passed its last byte on the write returned.
    double secondsLateAt(Clock::time_point returned) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::chrono::duration<double>(returned - emptyAt_).count();
    }

protected:
    int bytesQueuedForOutput(int) const override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++looks_;
        return static_cast<int>(queuedNow());
    }
    ssize_t writeToPort(int, const uint8_t*, size_t size) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        const size_t queued = queuedNow();
        const size_t took = std::min(size, buffer_ - queued);
        if (took == 0) {
            errno = EAGAIN;
            return -1;
        }
        const auto now = Clock::now();
        emptyAt_ = std::max(emptyAt_, now) +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(took / bytesPerSecond_));
        return static_cast<ssize_t>(took);
    }

private:
    size_t queuedNow() const
    {
        const double left = std::chrono::duration<double>(emptyAt_ - Clock::now()).count() * bytesPerSecond_;
        return left > 0 ? static_cast<size_t>(left + 0.999) : 0;
    }

    double bytesPerSecond_;
    size_t buffer_;
    mutable std::mutex lock_;
    mutable int looks_ = 0;
    Clock::time_point emptyAt_{};
};

void pacedPort(const char* what, double bytesPerSecond, size_t buffer, size_t frame)
{
    bench::RawPty pty;
    PacedPort port(bytesPerSecond, buffer);
    port.setParameters({pty.path(), 115200, 8, 0, 0, 0});
    if (!port.connect()) {
        std::printf("cannot open %s\n", pty.path().c_str());
        return;
    }
    std::vector<uint8_t> bytes(frame, 0x55);
    Clock::time_point returned;
    report(
        what,
        [&] {
            port.send(bytes);
            returned = Clock::now();
        },
        [&] {
            char more[96];
            std::snprintf(more, sizeof more, ", %d looks, drain seen %.2f ms after the port's", port.looks(),
                          port.secondsLateAt(returned) * 1e3);
            return std::string(more);
        });
    port.disconnect();
}

}  // namespace

int main()
{
    spdlog::set_level(spdlog::level::off);
    // A peer gone must fail a write, not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    constexpr double k115200 = 115200 / 10.0;  // 8N1: ten bits a byte
    pacedPort("serial 115200, 2 KiB frame, 4 KiB queue", k115200, 4096, 2048);
    pacedPort("serial 115200, 64 KiB frame, 4 KiB queue", k115200, 4096, 64 * 1024);
    pacedPort("serial ignoring baud (1 MB/s), 64 KiB frame", 1e6, 16 * 1024, 64 * 1024);
    tcpKit(true);
    tcpKit(false);
    ptyKit(true);
    ptyKit(false);
    return 0;
}
