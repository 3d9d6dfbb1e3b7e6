// Request round trips per second through a stack against an in-process echo
// peer, one at a time and with 8 requests in flight from 8 threads, beside a
// raw ping-pong of the same bytes over the same kind of link: a TcpDkStack
// and a socket over loopback, or with --pty a SerialDkStack and a plain
// descriptor on a pseudo-terminal. The last line, "ratio <stack/raw>", is
// the stack's round trip over the raw one, measured in the same run.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/BenchLinks.h"
#include "bench/RatioReporter.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/c/helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kCommandId = 0x7F;
constexpr int kInFlight = 8;

Bytes frameOf(const Bytes& message)
{
    Bytes frame;
    frame.reserve(message.size() + 5);
    frame.push_back(0xE7);
    frame.push_back(static_cast<uint8_t>(message.size() >> 8));
    frame.push_back(static_cast<uint8_t>(message.size()));
    for (uint8_t b : message) {
        frame.push_back(b);
    }
    uint16_t crc = fastCRC16(0xFFFF, message.data(), message.size());
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc));
    return frame;
}

bool readExactly(int fd, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Answers every request frame read from `fd` with an empty success response,
// same sequence number, until the stream ends or `stop` (an eventfd) is signalled.
void answerRequests(int fd, int stop = -1)
{
    uint8_t header[3];
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0 || !readExactly(fd, header, 3)) {
            return;
        }
        size_t length = static_cast<size_t>(header[1] << 8 | header[2]);
        Bytes body(length + 2);
        if (!readExactly(fd, body.data(), body.size())) {
            return;
        }
        Bytes answer = frameOf({0x10, body[1], 0x01, body[3], 0x00, 0x00});
        if (::write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
            return;
        }
    }
}

// The echo peer on loopback: one client at a time.
class TcpEchoPeer {
public:
    TcpEchoPeer()
    {
        int port = 0;
        listener_ = bench::listenOnLoopback(port);
        port_ = static_cast<uint16_t>(port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TcpEchoPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void serve()
    {
        while (true) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            // Answers go out at once, as a kit's do, also while others are unacknowledged.
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            answerRequests(client);
            ::close(client);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The echo peer on the master side of a pseudo-terminal in raw mode; clients
// open its terminal by name, one at a time.
class PtyEchoPeer {
public:
    PtyEchoPeer()
    {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { answerRequests(pty_.master(), stop_); });
    }
    ~PtyEchoPeer()
    {
        uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    const std::string& path() const { return pty_.path(); }

private:
    bench::RawPty pty_;
    int stop_ = -1;
    std::thread thread_;
};

// One kind of link: how the stack reaches the echo peer, and how a raw client does.
struct Link {
    std::function<std::unique_ptr<DkStack>(DkStackBuilder&)> buildStack;
    std::function<int()> openRaw;  // a descriptor on the peer; -1 when it cannot
};

Link tcpLink()
{
    static TcpEchoPeer peer;
    return {[](DkStackBuilder& builder) { return builder.buildTcpDkStack("127.0.0.1", peer.port()); },
            [] {
                int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address = bench::loopback(peer.port());
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
                    ::close(fd);
                    return -1;
                }
                return fd;
            }};
}

Link ptyLink()
{
    static PtyEchoPeer peer;
    return {[](DkStackBuilder& builder) { return builder.buildSerialDkStack(peer.path()); },
            [] {
                int fd = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY);
                return fd < 0 ? fd : bench::makeRaw(fd);
            }};
}

// One stack for all the threads of a run: thread 0 connects it before the
// threads start their loops together, and closes it after they have ended.
void stackRoundTrip(benchmark::State& state, const Link& link)
{
    static DefaultTimerService timers;
    static std::unique_ptr<DkStack> stack;
    static std::atomic<bool> connected{false};
    if (state.thread_index() == 0) {
        DkStackBuilder builder(timers);
        stack = link.buildStack(builder);
        connected = stack->connect();
    }
    for (auto _ : state) {
        if (!connected) {
            state.SkipWithError("cannot connect to the echo peer");
            break;
        }
        stack->executeCommand(static_cast<DkCommandId>(kCommandId), nullptr, nullptr, std::nullopt, false);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        stack.reset();
    }
}

void rawPingPong(benchmark::State& state, const Link& link)
{
    int fd = link.openRaw();
    if (fd < 0) {
        state.SkipWithError("cannot connect to the echo peer");
        return;
    }
    Bytes request = frameOf({0x10, 0x00, 0x00, kCommandId, 0x00, 0x00});
    uint8_t answer[11];
    for (auto _ : state) {
        (void)!::write(fd, request.data(), request.size());
        readExactly(fd, answer, sizeof answer);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    // A peer gone must fail a write, not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    bool pty = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pty") == 0) {
            pty = true;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    }
    const Link link = pty ? ptyLink() : tcpLink();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_StackRoundTrip", stackRoundTrip, link)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StackRoundTrip", stackRoundTrip, link)->Threads(kInFlight)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawPingPong", rawPingPong, link)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times per iteration in nanoseconds; with threads, per request of all of them.
    const double one = reporter.timeOf("BM_StackRoundTrip/real_time");
    const double inFlight = reporter.timeOf("BM_StackRoundTrip/real_time/threads:" + std::to_string(kInFlight));
    const double raw = reporter.timeOf("BM_RawPingPong/real_time");
    if (one > 0 && inFlight > 0) {
        std::printf("\nstack requests per second: %.0f one at a time, %.0f with %d in flight from %d threads (x%.2f)\n",
                    1e9 / one, 1e9 / inFlight, kInFlight, kInFlight, one / inFlight);
    }
    if (one > 0 && raw > 0) {
        // The stack's round trip over the raw one, both measured in this run.
        std::printf("stack round trip %.1f us, raw ping-pong %.1f us\nratio %.2f\n", one / 1000.0, raw / 1000.0, one / raw);
    }
    benchmark::Shutdown();
    return 0;
}
