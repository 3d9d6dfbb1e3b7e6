// Request round trips per second through a TcpDkStack against an in-process
// echo peer on loopback, beside a raw-socket ping-pong of the same bytes over
// the same loopback. The ratio shows what the stack costs over the bare wire.

#include <arpa/inet.h>
#include <netinet/in.h>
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

void BM_StackRoundTrip(benchmark::State& state)
{
    DefaultTimerService timers;
    DkStackBuilder builder(timers);
    auto stack = builder.buildTcpDkStack("127.0.0.1", peer().port());
    if (!stack->connect()) {
        state.SkipWithError("cannot connect to the echo peer");
        return;
    }
    for (auto _ : state) {
        stack->executeCommand(static_cast<DkCommandId>(kCommandId), nullptr, nullptr, std::nullopt, false);
    }
    state.SetItemsProcessed(state.iterations());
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
BENCHMARK(BM_RawPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto stack = reporter.perIteration.find("BM_StackRoundTrip/real_time");
    auto raw = reporter.perIteration.find("BM_RawPingPong/real_time");
    if (stack != reporter.perIteration.end() && raw != reporter.perIteration.end() && stack->second > 0) {
        std::printf("\nstack round trips reach %.1f %% of the raw ping-pong rate (stack %.1f us, raw %.1f us)\n",
                    100.0 * raw->second / stack->second, stack->second / 1000.0, raw->second / 1000.0);
    }
    benchmark::Shutdown();
    return 0;
}
