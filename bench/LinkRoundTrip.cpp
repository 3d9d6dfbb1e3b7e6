// Request round trips per second through a TcpDkStack against an in-process
// echo peer on loopback, one at a time and with 8 requests in flight from 8
// threads, beside a raw-socket ping-pong of the same bytes over the same
// loopback. The last line, "ratio <stack/raw>", is the stack's round trip over
// the raw one, measured in the same run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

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

// Answers every request frame with an empty success response, same sequence number.
class EchoPeer {
public:
    EchoPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoPeer()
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
            uint8_t header[3];
            while (readExactly(client, header, 3)) {
                size_t length = static_cast<size_t>(header[1] << 8 | header[2]);
                Bytes body(length + 2);
                if (!readExactly(client, body.data(), body.size())) {
                    break;
                }
                Bytes answer = frameOf({0x10, body[1], 0x01, body[3], 0x00, 0x00});
                if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            ::close(client);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

EchoPeer& peer()
{
    static EchoPeer instance;
    return instance;
}

// One stack for all the threads of a run: thread 0 connects it before the
// threads start their loops together, and closes it after they have ended.
void BM_StackRoundTrip(benchmark::State& state)
{
    static DefaultTimerService timers;
    static std::unique_ptr<DkStack> stack;
    static std::atomic<bool> connected{false};
    if (state.thread_index() == 0) {
        stack = DkStackBuilder(timers).buildTcpDkStack("127.0.0.1", peer().port());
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

void BM_RawPingPong(benchmark::State& state)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        state.SkipWithError("cannot connect to the echo peer");
        return;
    }
    Bytes request = frameOf({0x10, 0x00, 0x00, kCommandId, 0x00, 0x00});
    uint8_t answer[11];
    for (auto _ : state) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        readExactly(fd, answer, sizeof answer);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StackRoundTrip)->UseRealTime();
BENCHMARK(BM_StackRoundTrip)->Threads(kInFlight)->UseRealTime();
BENCHMARK(BM_RawPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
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
