#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "client/link/Descriptor.h"
#include "client/link/DkCommand.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/DkStacks.h"
#include "client/link/SerialLayer.h"
#include "client/link/TcpLayer.h"
#include "tests/client/link/LinkTestSupport.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::KitEmulator;

using CountingStackListener = test::StackLossCounter;

// Runs one command and returns the RequestError it threw (nullopt on success).
std::optional<RequestError> run(DkStack& stack, DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                bool disconnectExpected = false)
{
    try {
        stack.executeCommand(id, encoder, decoder, timeout, disconnectExpected);
        return std::nullopt;
    } catch (const RequestError& e) {
        return e;
    }
}

class TcpStackTest : public ::testing::Test {
protected:
    TcpStackTest() : builder(timers), stack(builder.buildTcpDkStack("127.0.0.1", kit.port()))
    {
        stack->setDkStackListener(&listener);
    }

    KitEmulator kit;
    DefaultTimerService timers;
    DkStackBuilder builder;
    CountingStackListener listener;  // outlives the stack, whose receive thread calls it
    std::unique_ptr<DkStack> stack;
};

TEST_F(TcpStackTest, CommandRoundTripsWithItsPayload)
{
    ASSERT_TRUE(stack->connect());
    EXPECT_EQ(stack->getConnectionInfos(), "Tcp remote: 127.0.0.1:" + std::to_string(kit.port()));
    kit.answer(CommandId_ReadRegister, 0, {0x03, 0x00, 0x01});

    DkEncoder encoder = [](DataBuffer& b) {
        b.add(uint8_t{1});
        b.add(uint16_t{0x0203});
        return true;
    };
    uint8_t family = 0;
    uint16_t count = 0;
    DkDecoder decoder = [&](DataReader& r) {
        return dataReaderReadUint8(&r, &family) && dataReaderReadUint16(&r, &count);
    };
    EXPECT_EQ(run(*stack, CommandId_ReadRegister, &encoder, &decoder), std::nullopt);
    EXPECT_EQ(family, 3);
    EXPECT_EQ(count, 1);

    auto requests = kit.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, CommandId_ReadRegister);
    EXPECT_EQ(requests[0].seq, 0);
    EXPECT_EQ(requests[0].payload, (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(TcpStackTest, EachFailureGivesItsRequestError)
{
    ASSERT_TRUE(stack->connect());
    test::LogCapture logs(spdlog::level::warn);
    DkDecoder readOne = [](DataReader& r) {
        uint8_t b;
        return dataReaderReadUint8(&r, &b);
    };
    DkDecoder readThree = [](DataReader& r) {
        uint8_t b[3];
        dataReaderReadData(&r, b, 3);
        return true;
    };
    DkEncoder refuse = [](DataBuffer&) { return false; };

    kit.silent(0x10);
    auto timedOut = run(*stack, dkCommandIdFromByte(0x10), nullptr, nullptr, 1ms);
    ASSERT_TRUE(timedOut);
    EXPECT_STREQ(timedOut->what(), "Request error : Command:  (16)  : TIMEOUT");

    kit.answer(CommandId_ReadRegister, 1);
    auto rejected = run(*stack, CommandId_ReadRegister, nullptr, nullptr);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->getErrorCode(), RequestError::REQ_REJECTED);
    EXPECT_STREQ(rejected->what(), "Request error : Command:  (2)  : REQ_REJECTED\nDetails: Command not supported");

    kit.answer(CommandId_GetDevKitInfo, 0, {1, 2});
    auto leftOver = run(*stack, CommandId_GetDevKitInfo, nullptr, &readOne);
    auto missing = run(*stack, CommandId_GetDevKitInfo, nullptr, &readThree);
    auto noDecoder = run(*stack, CommandId_GetDevKitInfo, nullptr, nullptr);
    for (const auto& error : {leftOver, missing, noDecoder}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getErrorCode(), RequestError::DECODING_EXCEPTION);
    }
    EXPECT_STREQ(leftOver->what(), "Request error : Command:  (255)  : DECODING_EXCEPTION");
    EXPECT_TRUE(logs.contains("Response not fully processed"));
    EXPECT_TRUE(logs.contains("Error found in reader"));
    EXPECT_TRUE(logs.contains("Process response error"));

    kit.clear();
    auto encoding = run(*stack, CommandId_SetRegister, &refuse, nullptr);
    ASSERT_TRUE(encoding);
    EXPECT_EQ(encoding->getErrorCode(), RequestError::ENCODING_EXCEPTION);
    EXPECT_TRUE(kit.requests().empty());
}

TEST_F(TcpStackTest, LinkLossDuringARequest)
{
    ASSERT_TRUE(stack->connect());
    kit.dropAfter(CommandId_ResetDevKit);
    auto lost = run(*stack, CommandId_ResetDevKit, nullptr, nullptr);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->getErrorCode(), RequestError::DISCONNECTED);
    EXPECT_STREQ(lost->what(), "Request error : Command:  (218)  : UNKNOWN (4)");
    EXPECT_TRUE(listener.waitCalls(1));
    EXPECT_FALSE(stack->isConnected());

    // The kit comes back: the same stack reconnects, and an expected loss is no error.
    ASSERT_TRUE(kit.waitConnections(1, test::scaled(10s)));
    ASSERT_TRUE(stack->connect());
    kit.dropAfter(CommandId_ResetDevKit);
    EXPECT_EQ(run(*stack, CommandId_ResetDevKit, nullptr, nullptr, std::nullopt, true), std::nullopt);
    EXPECT_TRUE(listener.waitCalls(2));
    EXPECT_EQ(listener.calls(), 2);
}

TEST_F(TcpStackTest, FirstRequestAfterALinkLostMidFrameSucceeds)
{
    // The kit's last bytes before it went were the start of a frame: 2, 3 and 8 of its 16.
    kit.answer(CommandId_GetDevKitInfo, 0, {0x2A});
    DkDecoder decoder = [](DataReader& r) {
        uint8_t b;
        return dataReaderReadUint8(&r, &b);
    };
    ASSERT_TRUE(stack->connect());
    int losses = 0;
    for (size_t keep : {2u, 3u, 8u}) {
        ASSERT_TRUE(kit.waitConnections(losses + 1, test::scaled(10s)));  // the kit has taken the connection
        ASSERT_TRUE(kit.truncated(EventId_IcError, keep, {0x01, 0x00, 0x03, 0x00, 0x02}));
        kit.drop();
        ASSERT_TRUE(listener.waitCalls(++losses));
        ASSERT_TRUE(stack->connect()) << keep;
        EXPECT_EQ(run(*stack, CommandId_GetDevKitInfo, nullptr, &decoder), std::nullopt) << keep;
    }
}

TEST_F(TcpStackTest, AStackNeverOpenedCannotSend)
{
    auto notSent = run(*stack, CommandId_ResetDevKit, nullptr, nullptr);
    ASSERT_TRUE(notSent);
    EXPECT_EQ(notSent->getErrorCode(), RequestError::FAILED_TO_SEND_REQUEST);
    EXPECT_STREQ(notSent->what(), "Request error : Command:  (218)  : FAILED_TO_SEND_REQUEST");
}

TEST_F(TcpStackTest, CommandWithResetSwallowsOnlyTheLinkLoss)
{
    struct ResetCommand : DkCommandWithReset {
        using DkCommandWithReset::DkCommandWithReset;
    };
    ASSERT_TRUE(stack->connect());
    kit.silent(CommandId_ResetConfig);
    ResetCommand timesOut(*stack, CommandId_ResetConfig);
    EXPECT_THROW(timesOut.execute(1ms), RequestError);

    // Armed before the timed-out request arrived, the drop would end the link
    // under that one, and the next request would go out on a lost link.
    ASSERT_TRUE(kit.waitRequest(CommandId_ResetConfig, test::scaled(10s)));
    kit.dropAfter(CommandId_ResetConfig);
    ResetCommand resets(*stack, CommandId_ResetConfig);
    EXPECT_NO_THROW(resets.execute());
}

TEST_F(TcpStackTest, DisconnectGivesNoLinkLossAndSecondListenerIsRefused)
{
    CountingStackListener other;
    EXPECT_FALSE(stack->setDkStackListener(&other));
    ASSERT_TRUE(stack->connect());
    EXPECT_TRUE(stack->connect());
    EXPECT_TRUE(stack->disconnect());
    EXPECT_FALSE(stack->isConnected());
    EXPECT_TRUE(stack->connect());
    stack.reset();  // destroying a connected stack closes it first
    EXPECT_EQ(listener.calls(), 0);
    EXPECT_EQ(other.calls(), 0);
}

// A TCP socket on a free loopback port, which it returns in `port`; listening when asked.
int loopbackSocket(uint16_t& port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 64) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot take a loopback port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

TEST(TcpLayer, RefusedAndInvalidEndpoints)
{
    test::LogCapture logs;
    uint16_t closedPort = 0;
    const int probe = loopbackSocket(closedPort, false);  // bound but not listening: refused

    TcpLayer layer;
    layer.setParameters("127.0.0.1", closedPort);
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(layer.connect());
    }
    EXPECT_TRUE(logs.contains("Failed to open TCP socket [127.0.0.1:" + std::to_string(closedPort) + "]"));
    ::close(probe);

    layer.setParameters("localhost", 1);
    EXPECT_FALSE(layer.connect());
    EXPECT_TRUE(logs.contains("Invalid address: localhost"));
    EXPECT_FALSE(layer.isConnected());
}

TEST(TcpLayer, SendToAPeerThatHasGoneFailsWithoutSignal)
{
    uint16_t port = 0;
    const int server = loopbackSocket(port, true);

    TcpLayer layer;
    layer.setParameters("127.0.0.1", port);
    ASSERT_TRUE(layer.connect());
    int peer = ::accept(server, nullptr, nullptr);
    ::close(peer);
    ::close(server);

    std::vector<uint8_t> frame(64, 0xE7);
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !layer.send(frame);
    }
    EXPECT_TRUE(failed);
}

// A kit that takes each TCP connection and closes it at once, or resets it.
class ClosingPeer {
public:
    enum class Ending { Close, Reset };
    explicit ClosingPeer(Ending ending = Ending::Close)
    {
        closer_ = std::thread([this, ending] {
            int peer;
            while ((peer = ::accept(server_, nullptr, nullptr)) >= 0) {
                if (ending == Ending::Reset) {
                    const linger reset{1, 0};
                    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                ::close(peer);
            }
        });
    }
    ~ClosingPeer()
    {
        ::shutdown(server_, SHUT_RDWR);  // ends the accept
        closer_.join();
        ::close(server_);
    }
    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;
    int server_ = loopbackSocket(port_, true);
    std::thread closer_;
};

TEST(TcpStack, APeerThatClosesAtOnceNeverLeavesTheStackConnected)
{
    ClosingPeer peer;
    DefaultTimerService timers;
    DkStackBuilder builder(timers);
    CountingStackListener listener;
    auto stack = builder.buildTcpDkStack("127.0.0.1", peer.port());
    stack->setDkStackListener(&listener);

    // The peer is often gone before the connect has returned: then the
    // connect fails; once it has succeeded, the loss is reported.
    int reported = 0;
    for (int i = 0; i < 300; ++i) {
        if (stack->connect()) {
            ASSERT_TRUE(listener.waitCalls(++reported)) << "connect " << i << " left connected over a closed link";
        }
        EXPECT_FALSE(stack->isConnected());
    }
    EXPECT_EQ(listener.calls(), reported);
}

// Connects `rounds` times to a kit that goes at once and runs a request over
// each connection, closing it as soon as the request has failed: whichever
// side found the link gone, the write or the receive thread, each connection
// gives one loss report, before it is closed.
void expectEachLossReportedOnce(DkStack& stack, CountingStackListener& listener, const std::function<void()>& kitGoes,
                                int rounds)
{
    stack.setDkStackListener(&listener);
    int connections = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!stack.connect()) {
            continue;  // gone while connecting
        }
        ++connections;
        kitGoes();
        const auto error = test::requestErrorOf([&] { stack.executeCommand(CommandId_GetFirmwareInformation, nullptr, nullptr); });
        EXPECT_TRUE(error == RequestError::FAILED_TO_SEND_REQUEST || error == RequestError::DISCONNECTED)
            << "round " << round;
        stack.disconnect();
        ASSERT_EQ(listener.calls(), connections) << "round " << round;
        EXPECT_FALSE(stack.isConnected());
    }
    EXPECT_GT(connections, 0);
}

TEST(TcpStack, AWriteToAResetConnectionReportsTheLossOnce)
{
    ClosingPeer peer(ClosingPeer::Ending::Reset);
    DefaultTimerService timers;
    CountingStackListener listener;
    auto stack = DkStackBuilder(timers).buildTcpDkStack("127.0.0.1", peer.port());
    expectEachLossReportedOnce(*stack, listener, [] {}, 300);
}

// Above a bare physical layer: holds the receive thread in its first
// delivery until released, so that only a write can find the link gone, and
// counts the loss reports that come up.
struct HoldingTop : AbstractLayer {
    HoldingTop() : AbstractLayer("TOP") {}
    bool receive(std::vector<uint8_t>&) override
    {
        delivered.bump();
        release.waitCalls(1);
        return true;
    }
    void disconnectIndication() override
    {
        AbstractLayer::disconnectIndication();
        losses.bump();
    }
    test::CallCount delivered;
    test::CallCount release;
    test::CallCount losses;
};

TEST(PhysicalLayers, AWriteThatFindsTheLinkGoneReportsTheLossFromWithin)
{
    for (const auto transport : {KitEmulator::Transport::Tcp, KitEmulator::Transport::Pty}) {
        SCOPED_TRACE(transport == KitEmulator::Transport::Tcp ? "TCP" : "serial");
        KitEmulator kit(transport);
        TcpLayer tcp;
        tcp.setParameters("127.0.0.1", kit.port());
        SerialLayer serial;
        serial.setParameters({kit.ptyPath(), 115200, 8, 0, 0, 0});
        AbstractLayer& physical = transport == KitEmulator::Transport::Tcp ? static_cast<AbstractLayer&>(tcp) : serial;
        HoldingTop top;
        AbstractLayer::connect(physical, top);
        ASSERT_TRUE(top.connect());
        ASSERT_TRUE(kit.waitConnections(1, test::scaled(10s)));

        ASSERT_TRUE(kit.raw({0x00}));
        ASSERT_TRUE(top.delivered.waitCalls(1));
        kit.drop();
        // A TCP connection that the peer has closed may still take a write or two.
        std::vector<uint8_t> frame(16, 0xE7);
        int writes = 0;
        while (top.send(frame) && ++writes < 1000) {
        }
        EXPECT_LT(writes, 1000);
        EXPECT_EQ(top.losses.calls(), 1);
        EXPECT_FALSE(physical.isConnected());
        EXPECT_FALSE(top.isConnected());

        // The receive thread, let go, finds the same loss: nothing more is reported.
        top.release.bump();
        physical.disconnect();
        EXPECT_EQ(top.losses.calls(), 1);
        AbstractLayer::disconnect(physical, top);
    }
}

// Turns a call that hangs into a test failure: past `ceiling` it reports the
// hang and runs `unstick`, which lets the call return.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds ceiling, std::function<void()> unstick)
        : thread_([this, ceiling, unstick = std::move(unstick)] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!changed_.wait_for(guard, ceiling, [this] { return done_; })) {
                  ADD_FAILURE() << "still running after " << ceiling.count() << " ms";
                  unstick();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// This process's descriptor of the near end of the TCP connection whose far
// end `peer` is: the socket a layer opened.
int nearEndOf(int peer)
{
    sockaddr_in far{};
    socklen_t length = sizeof far;
    if (::getpeername(peer, reinterpret_cast<sockaddr*>(&far), &length) != 0) {
        return -1;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in near{};
        length = sizeof near;
        if (fd != peer && ::getsockname(fd, reinterpret_cast<sockaddr*>(&near), &length) == 0 &&
            near.sin_family == AF_INET && near.sin_port == far.sin_port &&
            near.sin_addr.s_addr == far.sin_addr.s_addr) {
            return fd;
        }
    }
    return -1;
}

// Holds a receive thread in its first call to holdFirst() until the layer
// below shuts the reading side of `socket` down, as closing that connection
// does (or until wake()).
struct HeldUntilShut {
    ~HeldUntilShut() { ::close(wakeUp); }
    void holdFirst()
    {
        if (held.exchange(true)) {
            return;
        }
        pollfd ends[] = {{socket, POLLRDHUP, 0}, {wakeUp, POLLIN, 0}};
        while (::poll(ends, 2, -1) < 0 && errno == EINTR) {
        }
    }
    void wake()
    {
        const uint64_t one = 1;
        EXPECT_EQ(::write(wakeUp, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    std::atomic<int> socket{-1};
    std::atomic<bool> held{false};
    const int wakeUp = ::eventfd(0, 0);
};

// A layer above the physical one, held in its first delivery.
struct HeldUntilClosed : HoldingTop, HeldUntilShut {
    bool receive(std::vector<uint8_t>&) override
    {
        delivered.bump();
        holdFirst();
        return true;
    }
};

// A connect after a write found the link gone, while the receive thread of
// that connection is still in a delivery, closes that connection and waits
// for the thread before it opens the next: else the thread, let go, would
// read the descriptor that the new connection reuses (so that connect, which
// joins it, never returns) or one already closed (a second loss, which fails
// the connect). The thread is held until the layer shuts the connection; a
// layer that does not hangs, and the watchdog ends that.
TEST(TcpLayer, AReconnectClosesTheLastConnectionAndWaitsForItsReceiveThreadFirst)
{
    uint16_t port = 0;
    const int server = loopbackSocket(port, true);
    TcpLayer tcp;
    tcp.setParameters("127.0.0.1", port);
    HeldUntilClosed top;
    AbstractLayer::connect(tcp, top);
    ASSERT_TRUE(top.connect());
    const int first = ::accept(server, nullptr, nullptr);
    top.socket = nearEndOf(first);
    ASSERT_GE(top.socket, 0);

    const uint8_t byte = 0x00;
    ASSERT_EQ(::write(first, &byte, 1), 1);
    ASSERT_TRUE(top.delivered.waitCalls(1));
    // The next write finds the link gone, as on a connection the peer has
    // reset; the reading side stays open until the layer shuts it.
    EXPECT_EQ(::shutdown(top.socket, SHUT_WR), 0);
    std::vector<uint8_t> frame(16, 0xE7);
    EXPECT_FALSE(top.send(frame));
    EXPECT_EQ(top.losses.calls(), 1);
    EXPECT_FALSE(top.isConnected());

    bool reconnected = false;
    int second = -1;
    {
        // Let go of the held thread and reset whatever connection is still waiting.
        Watchdog watchdog(test::scaled(10s), [&] {
            top.wake();
            ::shutdown(server, SHUT_RDWR);
        });
        reconnected = top.connect();
    }
    EXPECT_TRUE(reconnected);
    if (reconnected) {
        second = ::accept(server, nullptr, nullptr);
        EXPECT_EQ(::write(second, &byte, 1), 1);
        EXPECT_TRUE(top.delivered.waitCalls(2));  // the new connection delivers
    }
    top.disconnect();
    EXPECT_EQ(top.losses.calls(), 1);
    AbstractLayer::disconnect(tcp, top);
    if (second >= 0) {
        ::close(second);
    }
    ::close(first);
    ::close(server);
}

void writeAll(int fd, const Bytes& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads `size` bytes from the kit's end `fd`, as a kit does: at most `chunk`
// at a time, pausing `pause` after each. False when the link ends first, or
// when the bytes stop coming (a request that failed leaves the kit waiting
// for the rest of its frame) for longer than a ceiling for a hang.
bool readExactly(int fd, uint8_t* into, size_t size, size_t chunk = SIZE_MAX, std::chrono::milliseconds pause = 0ms)
{
    for (size_t got = 0; got < size;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(test::scaled(10s).count())) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, into + got, std::min(size - got, chunk));
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
        std::this_thread::sleep_for(pause);
    }
    return true;
}

// Plays the kit on `fd` for one request: reads it and answers it, empty. A
// slow kit reads at most `chunk` bytes at a time and pauses `pause` after each.
void answerOneRequest(int fd, size_t chunk = SIZE_MAX, std::chrono::milliseconds pause = 0ms)
{
    Bytes frame(3);
    auto readExactly = [=](uint8_t* into, size_t size) { return ::readExactly(fd, into, size, chunk, pause); };
    ASSERT_TRUE(readExactly(frame.data(), 3));
    frame.resize(3 + ((frame[1] << 8) | frame[2]) + 2);
    ASSERT_TRUE(readExactly(frame.data() + 3, frame.size() - 3));
    ASSERT_GE(frame.size(), 3 + 6 + 2u);
    writeAll(fd, test::frameOf(test::messageOf(frame[4], 0x01, frame[6], {})));
}

// While it lives, the receive thread that logs the next chunk it read, once
// hold() has been called, is held there until the reading side of `socket`
// is shut: it has bytes in hand that it has not yet handed on to the layers
// above.
class ChunkHeldInHand : public HeldUntilShut {
public:
    void hold() { armed_ = true; }
    test::CallCount holding;

private:
    std::atomic<bool> armed_{false};
    test::DefaultLoggerOf installed_{{std::make_shared<test::MessageHook>([this](std::string_view text) {
                                         if (text.starts_with("[TCP] << ") && armed_.exchange(false)) {
                                             holding.bump();
                                             holdFirst();
                                         }
                                     })},
                                     spdlog::level::trace};
};

// A write finds the link gone while the receive thread, lagging behind, still
// has half a frame of that link in hand. The next connection starts clean all
// the same: its first answer arrives, on a connection made at the first try,
// and the loss is reported once. The thread is held until the layer closes
// the old connection; a layer that waits for it before then hangs, and the
// watchdog ends that.
TEST(TcpStack, AConnectionAfterAFailedWriteGetsNoBytesOfTheLastOne)
{
    uint16_t port = 0;
    const int server = loopbackSocket(port, true);
    ChunkHeldInHand receiveSide;
    DefaultTimerService timers;
    CountingStackListener losses;
    auto stack = DkStackBuilder(timers).buildTcpDkStack("127.0.0.1", port);
    stack->setDkStackListener(&losses);
    ASSERT_TRUE(stack->connect());
    const int first = ::accept(server, nullptr, nullptr);
    receiveSide.socket = nearEndOf(first);
    ASSERT_GE(receiveSide.socket, 0);

    // The next write fails as on a link the kit has reset.
    ASSERT_EQ(::shutdown(receiveSide.socket, SHUT_WR), 0);
    const auto getInfo = [&] { stack->executeCommand(CommandId_GetDevKitInfo, nullptr, nullptr, test::scaled(5s)); };
    EXPECT_EQ(test::requestErrorOf(getInfo), RequestError::FAILED_TO_SEND_REQUEST);
    EXPECT_EQ(losses.calls(), 1);
    receiveSide.hold();
    const Bytes icError = test::frameOf(test::messageOf(0, 0x00, EventId_IcError, {0x01, 0x00, 0x03, 0x00, 0x02}));
    writeAll(first, Bytes(icError.begin(), icError.begin() + 8));
    ASSERT_TRUE(receiveSide.holding.waitCalls(1));

    bool reconnected = false;
    {
        Watchdog watchdog(test::scaled(10s), [&] {
            receiveSide.wake();
            ::shutdown(server, SHUT_RDWR);
        });
        reconnected = stack->connect();
    }
    ASSERT_TRUE(reconnected);
    const int second = ::accept(server, nullptr, nullptr);
    std::thread kit([&] { answerOneRequest(second); });
    EXPECT_EQ(test::requestErrorOf(getInfo), std::nullopt);
    kit.join();
    EXPECT_EQ(losses.calls(), 1);

    stack.reset();
    ::close(second);
    ::close(first);
    ::close(server);
}

// Opens a link through `connect` to a kit that may stop reading, as one whose
// firmware hung: its end takes little, and the near end holds little
// (`sendBuffer` bytes as asked of the system). Returns the kit's end.
int connectToAKitThatStopsReading(const int server, const std::function<bool()>& connect, int sendBuffer = 4096)
{
    EXPECT_TRUE(connect());
    const int kit = ::accept(server, nullptr, nullptr);
    EXPECT_EQ(::setsockopt(nearEndOf(kit), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    return kit;
}

// A listening loopback socket whose connections take `receiveBuffer` bytes
// (as asked of the system) before the kit reads them.
int serverWithASmallReceiveBuffer(uint16_t& port, int receiveBuffer = 4096)
{
    const int server = loopbackSocket(port, true);
    // Taken over by the connections it accepts.
    EXPECT_EQ(::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    return server;
}

// A TCP stack whose writes wait no longer than `bound` for the kit to take
// their bytes; by default as little as they can.
class BoundedWriteTcpStack : public BaseDkStack {
public:
    BoundedWriteTcpStack(TimerService& timers, uint16_t port, std::chrono::milliseconds bound = 1ms)
        : BaseDkStack(timers)
    {
        tcp.setParameters("127.0.0.1", port);
        tcp.setSendTimeout(bound);
        attachPhysicalLayer(tcp);
    }
    ~BoundedWriteTcpStack() override { detachPhysicalLayer(tcp); }
    std::string getConnectionInfos() const override { return "bounded write"; }

    TcpLayer tcp;
};

// A request of `size` bytes of payload on `stack`, waiting up to `timeout` for its answer.
std::optional<RequestError::ErrorCode> writeRam(DkStack& stack, size_t size,
                                                std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    const Bytes bytes(size, 0x55);
    DkEncoder payload = [&bytes](DataBuffer& b) {
        b.add(bytes.data(), bytes.size());
        return true;
    };
    return test::requestErrorOf([&] { stack.executeCommand(CommandId_WriteRam, &payload, nullptr, timeout, false); });
}

// A request larger than the kit takes: it fails to send within the write's
// bound, instead of holding the command thread for as long as the kit does
// not read. Part of its frame went out, so the link is lost (reported once),
// and the next request fails on its own at once. A write that hangs is ended
// by the watchdog, which shuts the near end.
TEST(TcpStack, ARequestTheKitDoesNotTakeFailsToSendWithinItsBound)
{
    uint16_t port = 0;
    const int server = serverWithASmallReceiveBuffer(port);
    DefaultTimerService timers;
    CountingStackListener losses;
    BoundedWriteTcpStack stack(timers, port);
    stack.setDkStackListener(&losses);
    const int kit = connectToAKitThatStopsReading(server, [&] { return stack.connect(); });

    const auto request = [&](size_t size) { return writeRam(stack, size); };
    std::thread answering([&] { answerOneRequest(kit); });
    EXPECT_EQ(request(1), std::nullopt);
    answering.join();
    {
        Watchdog watchdog(test::scaled(10s), [&] { ::shutdown(nearEndOf(kit), SHUT_RDWR); });
        EXPECT_EQ(request(ApplicationLayer::kMaxPayload), RequestError::FAILED_TO_SEND_REQUEST);
    }
    EXPECT_EQ(losses.calls(), 1);
    EXPECT_FALSE(stack.isConnected());
    EXPECT_EQ(request(1), RequestError::FAILED_TO_SEND_REQUEST);
    EXPECT_EQ(losses.calls(), 1);
    ::close(kit);
    ::close(server);
}

// A kit that reads slowly but steadily takes a request larger than the small
// buffers in between in more than the write's bound. Each chunk it takes
// starts the bound anew, so the whole frame goes out, is answered, and the
// link stays. A write bounded as a whole fails after one bound and gives the
// link up; a write that hangs is ended by the watchdog.
TEST(TcpStack, ARequestASlowKitKeepsTakingGoesOutWhole)
{
    const struct {
        const char* what;
        int kitReceiveBuffer;
        int nearSendBuffer;
        std::chrono::milliseconds bound;
        int readsPerBound;
        size_t payload;
    } kits[] = {
        // A chunk every fortieth of the bound, 64 KiB in 64 of them; the
        // socket reports room after a few of them.
        {"room reported", 4096, 4096, test::scaled(500ms), 40, ApplicationLayer::kMaxPayload},
        // Its window takes a few hundred bytes per read, which the larger
        // send buffer reports as room only about ten reads later: more than
        // two bounds. Each read lets bytes leave and be acknowledged, which
        // the socket's counts of unsent and unacknowledged bytes show.
        {"room not reported", 1024, 8192, test::scaled(200ms), 4, 20 * 1024},
    };
    for (const auto& slow : kits) {
        SCOPED_TRACE(slow.what);
        uint16_t port = 0;
        const int server = serverWithASmallReceiveBuffer(port, slow.kitReceiveBuffer);
        DefaultTimerService timers;
        CountingStackListener losses;
        BoundedWriteTcpStack stack(timers, port, slow.bound);
        stack.setDkStackListener(&losses);
        const int kit = connectToAKitThatStopsReading(server, [&] { return stack.connect(); }, slow.nearSendBuffer);

        std::thread slowKit([&] { answerOneRequest(kit, 1024, slow.bound / slow.readsPerBound); });
        std::optional<RequestError::ErrorCode> error;
        {
            Watchdog watchdog(test::scaled(10s), [&] { ::shutdown(nearEndOf(kit), SHUT_RDWR); });
            error = writeRam(stack, slow.payload, test::scaled(5s));
        }
        if (error) {
            ::shutdown(kit, SHUT_RDWR);  // the kit waits no more for the rest of the frame
        }
        slowKit.join();
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(losses.calls(), 0);
        EXPECT_TRUE(stack.isConnected());
        ::close(kit);
        ::close(server);
    }
}

// A frame the connection takes nothing of leaves the stream whole: the send
// fails, the link stays, and once the kit reads again the next one goes out.
TEST(TcpLayer, AFrameTheKitTakesNothingOfFailsAndTheLinkStays)
{
    uint16_t port = 0;
    const int server = serverWithASmallReceiveBuffer(port);
    TcpLayer tcp;
    tcp.setParameters("127.0.0.1", port);
    tcp.setSendTimeout(1ms);
    HoldingTop top;
    AbstractLayer::connect(tcp, top);
    const int kit = connectToAKitThatStopsReading(server, [&] { return top.connect(); });

    Bytes byte{0xE7};
    size_t taken = 0;
    {
        Watchdog watchdog(test::scaled(10s), [&] { ::shutdown(nearEndOf(kit), SHUT_RDWR); });
        while (top.send(byte) && ++taken < 1000000) {
        }
    }
    EXPECT_LT(taken, 1000000u);
    EXPECT_TRUE(top.isConnected());
    EXPECT_EQ(top.losses.calls(), 0);

    Bytes drained(taken);
    size_t read = 0;
    while (read < taken) {
        const ssize_t n = ::read(kit, drained.data() + read, taken - read);
        ASSERT_GT(n, 0);
        read += static_cast<size_t>(n);
    }
    EXPECT_TRUE(top.send(byte));
    top.disconnect();
    AbstractLayer::disconnect(tcp, top);
    ::close(kit);
    ::close(server);
}

// A serial stack whose writes wait at most `bound` for the port to take
// their bytes, on a port as the test has it.
class TestPortSerialStack : public BaseDkStack {
public:
    TestPortSerialStack(TimerService& timers, const std::string& port, std::chrono::milliseconds bound = 1ms)
        : BaseDkStack(timers)
    {
        serial.setParameters({port, 115200, 8, 0, 0, 0});
        serial.setSendTimeout(bound);
        attachPhysicalLayer(serial);
    }
    ~TestPortSerialStack() override { detachPhysicalLayer(serial); }
    std::string getConnectionInfos() const override { return "test port"; }

    // The port of a USB kit as the test has it: while `stuck` it passes
    // nothing on (the kit's firmware stopped taking data while its USB still
    // answers); it takes at most `piece` bytes of a write, and each piece
    // only once `pause` has passed since the one before (the kit busy a
    // moment between its reads); once it has taken `limit` bytes, it takes
    // nothing more (the kit stopped). It counts the write's looks at its
    // output queue.
    struct Port : SerialLayer {
        int bytesQueuedForOutput(int fd) const override
        {
            ++looks;
            if (stuck) {
                return 1;
            }
            if (slowQueue > 0) {
                // From the first look on, one byte less each `slowPace`.
                const auto now = std::chrono::steady_clock::now();
                if (slowSince == std::chrono::steady_clock::time_point{}) {
                    slowSince = now;
                }
                const int left = slowQueue - static_cast<int>((now - slowSince) / slowPace);
                if (left > 0) {
                    return left;
                }
                slowQueue = 0;
            }
            return SerialLayer::bytesQueuedForOutput(fd);
        }
        ssize_t writeToPort(int fd, const uint8_t* data, size_t size) override
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto now = std::chrono::steady_clock::now();
            if (taken >= limit || now < nextPiece) {
                errno = EAGAIN;
                return -1;
            }
            const ssize_t n = SerialLayer::writeToPort(fd, data, std::min({size, piece, limit - taken}));
            if (n > 0) {
                taken += static_cast<size_t>(n);
                nextPiece = now + pause;
            }
            return n;
        }
        void pace(size_t bytes, std::chrono::milliseconds between)
        {
            std::lock_guard<std::mutex> guard(lock);
            piece = bytes;
            pause = between;
        }
        // Takes `bytes` more, then nothing (SIZE_MAX: all there is).
        void takeOnly(size_t bytes)
        {
            std::lock_guard<std::mutex> guard(lock);
            limit = bytes == SIZE_MAX ? SIZE_MAX : taken + bytes;
        }
        // The next write's frame stays queued in the port as `bytes` bytes,
        // which it passes on one each `pace` (the kit takes what the port
        // holds a little at a time); the write sees them from its first look
        // at the queue. Set before the write, on the writing thread.
        void passOnSlowly(int bytes, std::chrono::milliseconds pace)
        {
            slowQueue = bytes;
            slowPace = pace;
            slowSince = {};
        }

        std::atomic<bool> stuck{false};
        mutable std::atomic<int> looks{0};
        mutable int slowQueue = 0;
        std::chrono::milliseconds slowPace{1};
        mutable std::chrono::steady_clock::time_point slowSince;
        std::mutex lock;
        size_t piece = SIZE_MAX;
        std::chrono::milliseconds pause{0};
        size_t limit = SIZE_MAX;
        size_t taken = 0;
        std::chrono::steady_clock::time_point nextPiece;
    } serial;
};

// A pseudo-terminal that the test plays a kit's USB serial port on: the
// layer opens `path()`, and the test reads and answers on `kit()`. It holds
// the terminal open itself, so that the layer's closing it is no hang-up
// and what the layer wrote stays there to be read.
class TestPty {
public:
    TestPty() : path_(terminalOf(kit_.get())), terminal_(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios settings{};
        if (terminal_.get() < 0 || ::tcgetattr(terminal_.get(), &settings) != 0) {
            throw std::runtime_error("cannot open the pseudo-terminal " + path_);
        }
        // Bytes pass unchanged, and nothing comes back as an echo.
        ::cfmakeraw(&settings);
        ::tcsetattr(terminal_.get(), TCSANOW, &settings);
    }
    const std::string& path() const { return path_; }
    int kit() const { return kit_.get(); }

private:
    static std::string terminalOf(int master)
    {
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
        return ::ptsname(master);
    }

    Descriptor kit_{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
    std::string path_;
    Descriptor terminal_;
};

// A port that takes a request in pieces, with pauses between them much
// shorter than the write's bound but longer than it all together (a USB kit
// busy a moment between its reads), or that passes the request on slowly,
// a byte every half bound (a kit that takes what the port holds a little at
// a time), passes on the whole request: each piece taken and each byte
// passed on starts the bound anew. It is answered, and the link stays. A
// write that gives up at its first short piece fails the request; one
// bounded as a whole, or whose bound the port's passing bytes on does not
// start anew, fails it after one bound and gives the link up.
TEST(SerialStack, ARequestThePortTakesOrPassesOnSlowlyGoesOutWhole)
{
    const auto bound = test::scaled(500ms);
    const struct {
        const char* what;
        std::function<void(TestPortSerialStack::Port&)> slow;
    } ports[] = {
        {"taken in pieces", [&](auto& port) { port.pace(16, bound / 10); }},  // 17 pieces of a 267-byte frame
        {"passed on slowly", [&](auto& port) { port.passOnSlowly(6, bound / 2); }},  // over three bounds
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.what);
        TestPty pty;
        DefaultTimerService timers;
        CountingStackListener losses;
        TestPortSerialStack stack(timers, pty.path(), bound);
        stack.setDkStackListener(&losses);
        ASSERT_TRUE(stack.connect());
        port.slow(stack.serial);

        std::thread kit([&] { answerOneRequest(pty.kit()); });
        EXPECT_EQ(writeRam(stack, 256, test::scaled(10s)), std::nullopt);
        kit.join();
        EXPECT_EQ(losses.calls(), 0);
        EXPECT_TRUE(stack.isConnected());
    }
}

// A port that takes nothing of a request, or part of it, and then nothing
// more for the write's bound (a USB kit whose firmware stopped taking data):
// the request fails to send. With nothing of it taken, the link holds whole
// frames only and stays. With part of it taken, the kit would read the next
// frame as the rest of this one: the link is given up, its loss reported
// once, and the next connection starts with a whole frame, which is
// answered. A write that hangs is ended by the watchdog, which lets the port
// take everything.
TEST(SerialStack, ARequestThePortStopsTakingFailsToSend)
{
    const struct {
        const char* what;
        size_t taken;
        bool linkStays;
    } ports[] = {
        {"nothing taken", 0, true},
        {"part taken", 5, false},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.what);
        TestPty pty;
        DefaultTimerService timers;
        CountingStackListener losses;
        TestPortSerialStack stack(timers, pty.path());
        stack.setDkStackListener(&losses);
        ASSERT_TRUE(stack.connect());
        stack.serial.takeOnly(port.taken);
        {
            Watchdog watchdog(test::scaled(10s), [&] { stack.serial.takeOnly(SIZE_MAX); });
            EXPECT_EQ(writeRam(stack, 16), RequestError::FAILED_TO_SEND_REQUEST);
        }
        EXPECT_EQ(losses.calls(), port.linkStays ? 0 : 1);
        EXPECT_EQ(stack.isConnected(), port.linkStays);
        Bytes cut(port.taken);
        ASSERT_TRUE(readExactly(pty.kit(), cut.data(), cut.size()));
        EXPECT_TRUE(cut.empty() || cut[0] == 0xE7) << "not the start of the frame";

        stack.serial.takeOnly(SIZE_MAX);
        if (!port.linkStays) {
            ASSERT_TRUE(stack.connect());
        }
        std::thread kit([&] { answerOneRequest(pty.kit()); });
        EXPECT_EQ(writeRam(stack, 16, test::scaled(10s)), std::nullopt);
        kit.join();
        EXPECT_EQ(losses.calls(), port.linkStays ? 0 : 1);
        EXPECT_TRUE(stack.isConnected());
    }
}

// A write that waits on a stalled port (its kit stopped taking data) looks
// at the port only now and then while it waits out its bound: the pauses
// between its looks grow while nothing moves, to a few dozen looks in all
// whatever the bound, so that a long wait does not spin. The bound is long
// enough for a write that looks every millisecond to look hundreds of times.
// A write that hangs is ended by the watchdog, which lets the port go.
TEST(SerialStack, AWriteWaitingOnAStalledPortLooksAtItOnlyAFewTimes)
{
    const struct {
        const char* what;
        std::function<void(TestPortSerialStack::Port&, bool)> stall;
    } ports[] = {
        {"taking nothing", [](auto& port, bool stalled) { port.takeOnly(stalled ? 0 : SIZE_MAX); }},
        {"passing nothing on", [](auto& port, bool stalled) { port.stuck = stalled; }},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.what);
        TestPty pty;
        DefaultTimerService timers;
        TestPortSerialStack stack(timers, pty.path(), 250ms);
        ASSERT_TRUE(stack.connect());
        port.stall(stack.serial, true);
        stack.serial.looks = 0;
        {
            Watchdog watchdog(test::scaled(10s), [&] { port.stall(stack.serial, false); });
            EXPECT_EQ(writeRam(stack, 16), RequestError::FAILED_TO_SEND_REQUEST);
        }
        EXPECT_LE(stack.serial.looks, 40);
    }
}

// A request that has left the port ends its send at once: the write's bound
// is how long the port may take nothing, not a wait after every frame (a
// pseudo-terminal passes everything on at once). The ceiling is far below
// the bound, which a send that waited it would reach.
TEST(SerialStack, ARequestThatLeftThePortDoesNotWaitItsBound)
{
    const auto ceiling = test::scaled(10s);
    TestPty pty;
    DefaultTimerService timers;
    TestPortSerialStack stack(timers, pty.path(), 6 * ceiling);
    ASSERT_TRUE(stack.connect());
    std::thread kit([&] { answerOneRequest(pty.kit()); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writeRam(stack, 16, ceiling), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, ceiling);
    kit.join();
}

// A frame that does not leave the port fails its request within the write's
// bound, instead of holding the command thread for as long as the device
// takes nothing. Part of it may have left, so the link is given up (reported
// once), and the port opens again. A wait for the drain that hangs is ended
// by the watchdog, which lets the port go.
TEST(SerialStack, ARequestThatNeverLeavesThePortFailsToSendWithinItsBound)
{
    KitEmulator kit(KitEmulator::Transport::Pty);
    kit.silent(CommandId_WriteRam);
    DefaultTimerService timers;
    CountingStackListener losses;
    TestPortSerialStack stack(timers, kit.ptyPath());
    stack.setDkStackListener(&losses);
    ASSERT_TRUE(stack.connect());
    stack.serial.stuck = true;
    {
        Watchdog watchdog(test::scaled(10s), [&] { stack.serial.stuck = false; });
        EXPECT_EQ(writeRam(stack, 1), RequestError::FAILED_TO_SEND_REQUEST);
    }
    EXPECT_EQ(losses.calls(), 1);
    EXPECT_FALSE(stack.isConnected());

    stack.serial.stuck = false;
    ASSERT_TRUE(stack.connect());
    kit.answer(CommandId_GetFirmwareInformation, 0);
    EXPECT_EQ(test::requestErrorOf([&] {
                  stack.executeCommand(CommandId_GetFirmwareInformation, nullptr, nullptr, test::scaled(5s), false);
              }),
              std::nullopt);
    EXPECT_EQ(losses.calls(), 1);
}

// A stack over the in-memory physical layer.
class FakeLinkDkStack : public BaseDkStack {
public:
    explicit FakeLinkDkStack(TimerService& timers) : BaseDkStack(timers) { attachPhysicalLayer(physical); }
    ~FakeLinkDkStack() override { detachPhysicalLayer(physical); }
    std::string getConnectionInfos() const override { return "fake"; }

    test::FakePhysicalLayer physical;
};

// The receive side reports the loss while a request is being written, then
// the write fails: the request failed to send, whatever command sent it. A
// command that expects the kit to drop must not take this loss for its drop,
// since the kit never got the command. The loss is reported once, first.
TEST(FakeLinkStack, AWriteThatFailsAfterTheLossWasReportedFailedToSend)
{
    struct ResetCommand : DkCommandWithReset {
        using DkCommandWithReset::DkCommandWithReset;
    };
    const std::pair<std::string, std::function<void(DkStack&)>> commands[] = {
        {"Request error : Command:  (255)  : FAILED_TO_SEND_REQUEST",
         [](DkStack& s) { s.executeCommand(CommandId_GetDevKitInfo, nullptr, nullptr); }},
        {"Request error : Command:  (218)  : FAILED_TO_SEND_REQUEST",
         [](DkStack& s) { s.executeCommand(CommandId_ResetDevKit, nullptr, nullptr, std::nullopt, true); }},
        {"Request error : Command:  (5)  : FAILED_TO_SEND_REQUEST",
         [](DkStack& s) { ResetCommand(s, CommandId_ResetConfig).execute(); }},
    };
    DefaultTimerService timers;
    CountingStackListener losses;
    FakeLinkDkStack stack(timers);
    stack.setDkStackListener(&losses);
    int reported = 0;
    for (const auto& [failure, command] : commands) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(stack.connect());
        stack.physical.loseLinkOnNextSend(test::FakePhysicalLayer::ReceiveSide::SeesItFirst);
        try {
            command(stack);
            ADD_FAILURE() << "the command succeeded";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.what(), failure);
            EXPECT_EQ(losses.calls(), reported + 1);
        }
        EXPECT_EQ(losses.calls(), ++reported);
    }
}

// A listener that closes its own stack from within the loss report, and the
// stack destroyed as soon as it has: the receive thread, which goes on in the
// layers once the listener returns, must be waited for before they are freed
// (the sanitizers see the use after free otherwise).
TEST(Stacks, ClosedFromWithinTheLossReportThenDestroyedAtOnce)
{
    struct ClosingListener : DkStackListener {
        void stackDisconnectedInd() override
        {
            stack->disconnect();
            closed.bump();
        }
        DkStack* stack = nullptr;
        test::CallCount closed;
    };
    for (const auto transport : {KitEmulator::Transport::Tcp, KitEmulator::Transport::Pty}) {
        SCOPED_TRACE(transport == KitEmulator::Transport::Tcp ? "TCP" : "serial");
        KitEmulator kit(transport);
        DefaultTimerService timers;
        DkStackBuilder builder(timers);
        for (int round = 1; round <= 3; ++round) {
            ClosingListener listener;
            auto stack = transport == KitEmulator::Transport::Tcp ? builder.buildTcpDkStack("127.0.0.1", kit.port())
                                                                  : builder.buildSerialDkStack(kit.ptyPath());
            listener.stack = stack.get();
            stack->setDkStackListener(&listener);
            ASSERT_TRUE(stack->connect()) << round;
            ASSERT_TRUE(kit.waitConnections(round, test::scaled(10s)));
            kit.drop();
            ASSERT_TRUE(listener.closed.waitCalls(1));
            stack.reset();
        }
    }
}

TEST(SerialStack, RequestOverAPseudoTerminalLinkLossAndReopening)
{
    KitEmulator kit(KitEmulator::Transport::Pty);
    DefaultTimerService timers;
    DkStackBuilder builder(timers);
    auto stack = builder.buildSerialDkStack(kit.ptyPath());
    CountingStackListener listener;
    stack->setDkStackListener(&listener);
    EXPECT_EQ(stack->getConnectionInfos(), "Serial port: " + kit.ptyPath());

    ASSERT_TRUE(stack->connect());
    kit.answer(CommandId_GetFirmwareInformation, 0, {0x2A});
    uint8_t value = 0;
    DkDecoder decoder = [&](DataReader& r) { return dataReaderReadUint8(&r, &value); };
    EXPECT_EQ(run(*stack, CommandId_GetFirmwareInformation, nullptr, &decoder), std::nullopt);
    EXPECT_EQ(value, 0x2A);

    // The kit restarts, as after a reset: it comes back at the same path and
    // the same stack opens it again, as many times as it goes.
    for (int loss = 1; loss <= 3; ++loss) {
        kit.drop();
        ASSERT_TRUE(listener.waitCalls(loss));
        EXPECT_FALSE(stack->isConnected());
        ASSERT_TRUE(stack->connect()) << loss;
        value = 0;
        EXPECT_EQ(run(*stack, CommandId_GetFirmwareInformation, nullptr, &decoder), std::nullopt) << loss;
        EXPECT_EQ(value, 0x2A);
    }
    EXPECT_EQ(listener.calls(), 3);
}

TEST(SerialLayer, APortLostWhileTheLayersAboveOpenFailsTheirConnect)
{
    KitEmulator kit(KitEmulator::Transport::Pty);
    SerialLayer serial;
    serial.setParameters({kit.ptyPath(), 115200, 8, 0, 0, 0});

    // Opens the port, has the kit drop it and finishes its own connect only
    // once the port's loss has come up to it.
    struct OpeningTop : AbstractLayer {
        explicit OpeningTop(KitEmulator& kit) : AbstractLayer("TOP"), kit(kit) {}
        bool connect() override
        {
            beginConnect();
            const bool opened = lower()->connect();
            kit.drop();
            lossArrived.waitCalls(1);
            return endConnect(opened);
        }
        void disconnectIndication() override
        {
            AbstractLayer::disconnectIndication();
            lossArrived.bump();
        }
        KitEmulator& kit;
        test::CallCount lossArrived;
    } top(kit);
    AbstractLayer::connect(serial, top);

    EXPECT_FALSE(top.connect());
    EXPECT_EQ(top.lossArrived.calls(), 1);
    EXPECT_FALSE(top.isConnected());
    EXPECT_FALSE(serial.isConnected());
    AbstractLayer::disconnect(serial, top);
}

TEST(SerialStack, MissingDeviceFailsToOpen)
{
    test::LogCapture logs;
    DefaultTimerService timers;
    SerialDkStack stack("/dev/kitsh-no-such-port", timers);
    EXPECT_FALSE(stack.connect());
    EXPECT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0].text.rfind("Failed to open serial port : ", 0), 0u);
}

}  // namespace
