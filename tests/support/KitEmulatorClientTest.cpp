/*
 * Exercises KitEmulator end to end with gtest. Each test starts the emulator and reaches it as a
 * plain client, over TCP or by opening its pseudo-terminal, through Peer. It sends hand-framed
 * request bytes and checks the exact bytes that come back, alongside what the emulator reports
 * about requests and connections. Peer owns one descriptor, and each of its reads waits at most
 * kTimeoutMs per chunk.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/support/KitEmulator.h"
#include "tests/support/TimeScale.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// One scaled ceiling serves both the emulator's waits and, as an int in milliseconds, Peer's poll
// timeout.
const auto kCeiling = test::scaled(5000ms);
const int kTimeoutMs = static_cast<int>(kCeiling.count());

// A request for id 0xFF with SEQ 0 and no payload, framed by hand.
const Bytes kInfoRequest{0xE7, 0x00, 0x06, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x65, 0x75};

// A plain descriptor (TCP socket or terminal) with blocking reads bounded in time.
class Peer {
public:
    // Takes ownership of `fd`; -1 is allowed, and valid() reports it.
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Connects to the loopback address; a refused or failed connect gives -1 rather than a throw.
    static int tcp(uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    bool valid() const { return fd_ >= 0; }

    // A single write must take every byte. On failure, ASSERT_EQ returns from send only, and the
    // test goes on with the failure recorded.
    void send(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Up to `count` bytes; fewer only when the link ends or nothing comes in time.
    Bytes read(size_t count) {
        Bytes bytes;
        // Each read is capped at the bytes still wanted, so anything beyond `count` stays queued
        // for the next call. The timeout applies to each poll, not to the whole read.
        while (bytes.size() < count) {
            pollfd event{fd_, POLLIN, 0};
            if (::poll(&event, 1, kTimeoutMs) <= 0) {
                break;
            }
            uint8_t chunk[256];
            const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // True both for a closed link and for an open one that stays silent for kTimeoutMs.
    bool atEnd() { return read(1).empty(); }

private:
    int fd_;
};

TEST(KitEmulatorClientTest, AnswersAndLogsRequestsOverTcp) {
    test::KitEmulator kit;
    kit.answer(0xFF, 0, {0xAB, 0xCD});
    // This answer is queued for the next request with id 2 only.
    kit.answerOnce(0x02, 5);
    Peer peer(Peer::tcp(kit.port()));
    ASSERT_TRUE(peer.valid());

    peer.send(kInfoRequest);
    EXPECT_EQ(peer.read(13), (Bytes{0xE7, 0x00, 0x08, 0x10, 0x00, 0x01, 0xFF, 0x00, 0x02, 0xAB, 0xCD, 0xEA, 0xF9}));
    // Id 2, SEQ 1: the once-only answer, status 5 in FLAGS bits 1..3.
    peer.send({0xE7, 0x00, 0x07, 0x10, 0x01, 0x00, 0x02, 0x00, 0x01, 0x07, 0x42, 0x64});
    const Bytes rejected = peer.read(11);
    ASSERT_EQ(rejected.size(), 11U);
    EXPECT_EQ(rejected[5], 0x0B);

    const auto second = kit.waitRequest(0x02, kCeiling);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (test::KitRequest{0x02, 1, {0x07}}));
    EXPECT_EQ(kit.requests(), (std::vector<test::KitRequest>{{0xFF, 0, {}}, {0x02, 1, {0x07}}}));
    // Only one id-2 request was sent, so the second never comes, and 0 ms means the emulator does
    // not wait for it.
    EXPECT_FALSE(kit.waitRequest(0x02, 0ms, 2).has_value());
    kit.clear();
    EXPECT_TRUE(kit.requests().empty());
    // The peer is still open, so one connection is reported after clear().
    EXPECT_EQ(kit.connections(), 1);
}

TEST(KitEmulatorClientTest, SendsUnsolicitedBytes) {
    test::KitEmulator kit;
    // With no client connected, sent() sees "ERR not connected" and returns false.
    EXPECT_FALSE(kit.notify(2)) << "nobody connected yet";
    Peer peer(Peer::tcp(kit.port()));
    // A successful connect does not prove the emulator has taken the connection yet, so the test
    // waits for it before notify.
    ASSERT_TRUE(kit.waitConnections(1, kCeiling));

    ASSERT_TRUE(kit.notify(2, {0x01, 0x02}));
    EXPECT_EQ(peer.read(13), (Bytes{0xE7, 0x00, 0x08, 0x10, 0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0x02, 0xE3, 0x69}));
    ASSERT_TRUE(kit.badCrc(2, {0x01, 0x02}));  // the good CRC would be 46 FE
    EXPECT_EQ(peer.read(13), (Bytes{0xE7, 0x00, 0x08, 0x10, 0x01, 0x00, 0x02, 0x00, 0x02, 0x01, 0x02, 0xB9, 0x01}));
    ASSERT_TRUE(kit.truncated(2, 4));
    ASSERT_TRUE(kit.raw({0x00, 0xE7}));
    // The four bytes from truncated and the two from raw arrive back to back as one six-byte read.
    EXPECT_EQ(peer.read(6), (Bytes{0xE7, 0x00, 0x06, 0x10, 0x00, 0xE7}));
}

TEST(KitEmulatorClientTest, DropsRefusesAndComesBack) {
    test::KitEmulator kit;
    {
        Peer peer(Peer::tcp(kit.port()));
        kit.answer(0xFF, 0);  // an empty answer, whatever the kit model would say
        kit.dropAfter(0xFF, true);
        peer.send(kInfoRequest);
        EXPECT_EQ(peer.read(11).size(), 11U) << "answered before the link closes";
        EXPECT_TRUE(peer.atEnd());
    }
    Peer again(Peer::tcp(kit.port()));
    // The count includes the first connection, already closed, as the 2 here and the 3 below show.
    ASSERT_TRUE(kit.waitConnections(2, kCeiling));
    kit.refuse();
    kit.drop();
    EXPECT_TRUE(again.atEnd());
    // While refusing, no new connection succeeds, so tcp() returns -1.
    EXPECT_EQ(Peer::tcp(kit.port()), -1);
    kit.accept();
    Peer last(Peer::tcp(kit.port()));
    EXPECT_TRUE(last.valid());
    EXPECT_TRUE(kit.waitConnections(3, kCeiling));
}

TEST(KitEmulatorClientTest, AFrozenKitGoesOnWhereItStopped) {
    test::KitEmulator kit;
    Peer peer(Peer::tcp(kit.port()));
    ASSERT_TRUE(kit.waitConnections(1, kCeiling));
    kit.answer(0xFF, 0);
    kit.freeze();
    // The bytes wait while the process is stopped; after thaw the kit reads them and answers, as
    // the read below shows.
    peer.send(kInfoRequest);
    kit.thaw();
    kit.thaw();  // a second time does nothing
    EXPECT_EQ(peer.read(11).size(), 11U);
    EXPECT_EQ(kit.requests(), (std::vector<test::KitRequest>{{0xFF, 0, {}}}));
}

TEST(KitEmulatorClientTest, ServesAPseudoTerminal) {
    test::KitEmulator kit(test::KitEmulator::Transport::Pty);
    ASSERT_FALSE(kit.ptyPath().empty());
    kit.silent(0x01);
    kit.answer(0xFF, 0);
    Peer peer(::open(kit.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(peer.valid());
    // This request gets no answer, so the next 11 bytes read are the answer to the info request.
    peer.send({0xE7, 0x00, 0x06, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF6, 0x81});  // id 1, silent
    peer.send(kInfoRequest);
    EXPECT_EQ(peer.read(11), (Bytes{0xE7, 0x00, 0x06, 0x10, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x51, 0xD9}));
    // Both requests are logged, the unanswered one included.
    EXPECT_EQ(kit.requests().size(), 2U);
    kit.drop();
    EXPECT_TRUE(peer.atEnd());
}

}  // namespace
