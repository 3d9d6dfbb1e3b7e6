#include "client/link/TcpLayer.h"

#include "client/link/ReceiveThread.h"
#include "client/link/StallBound.h"
#include "client/link/WorkerThread.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

namespace {

// Errors of a send on a connection that is over; others (no buffer space, an
// interrupted call) leave it usable.
bool connectionGone(int error)
{
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
        return true;
    default:
        return false;
    }
}

}  // namespace

class TcpLayer::Impl {
public:
    explicit Impl(TcpLayer& owner) : owner_(owner) {}
    ~Impl() { close(); }

    bool open(const sockaddr_in& address, const std::string& endpoint)
    {
        closeSocket();
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            spdlog::error("Socket creation error");
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
            spdlog::error("Failed to open TCP socket [{}]", endpoint);
            ::close(fd);
            return false;
        }
        // Each frame goes out in one send; Nagle's algorithm would hold a
        // request back while an earlier one is still unacknowledged.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        socket_ = fd;
        // Releases first the receive thread of an earlier connection, which already ended.
        receiveThread_.hold(startWorkerThread(&Impl::sockReceive, this, fd));
        return true;
    }

    // A kit that stops reading (its firmware hung, its receive window
    // closed) must not hold the command thread for good: the bytes go out as
    // the connection takes them, until it has shown for `timeout` no sign
    // that the kit takes any. A slow kit that keeps reading gets the whole
    // frame, however long that takes.
    Written send(const std::vector<uint8_t>& data, std::chrono::milliseconds timeout)
    {
        const int fd = socket_;
        if (fd < 0) {
            return Written::FAILED;
        }
        StallBound stall(timeout);
        OutgoingBytes unsent;
        OutgoingBytes unacknowledged;
        size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL: a peer that has gone must fail the send, not kill the process.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                sent += static_cast<size_t>(n);
                stall.progressed();  // taken: the kit still reads
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (kitTookBytes(fd, unsent, unacknowledged)) {
                    stall.progressed();
                }
                if (stall.expired()) {
                    break;
                }
                // Poll wakes the write as soon as there is room. The looks
                // in between only watch for signs for the bound, which one
                // look sees however many came since the last: the pauses
                // go on growing, however often the kit shows one.
                waitWritable(fd, stall.nextPause());
            } else if (errno != EINTR) {
                if (connectionGone(errno)) {
                    return Written::LINK_GONE;
                }
                break;
            }
        }
        if (sent == data.size()) {
            return Written::ALL;
        }
        if (sent == 0) {
            spdlog::debug("[TCP] Nothing of {} byte(s) taken within {} ms", data.size(), timeout.count());
            return Written::FAILED;  // the stream holds whole frames only: the link stays
        }
        // The kit would take the rest of the next frame for the rest of this
        // one: a connection with part of a frame in it is given up.
        spdlog::debug("[TCP] {} of {} byte(s) sent, then nothing more taken for {} ms", sent, data.size(),
                      timeout.count());
        ::shutdown(fd, SHUT_RDWR);
        return Written::LINK_GONE;
    }

    void close()
    {
        closing_ = true;
        if (socket_ >= 0) {
            ::shutdown(socket_, SHUT_RDWR);  // wakes the receive thread with end of stream
        }
        receiveThread_.release();
        closeSocket();
        closing_ = false;
    }

private:
    void sockReceive(int fd)
    {
        uint8_t buffer[1024];
        try {
            while (true) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                // A connection being closed hands on nothing more: its bytes
                // must not reach whoever opens the next one.
                if (n <= 0 || closing_) {
                    break;
                }
                std::vector<uint8_t> chunk(buffer, buffer + n);
                owner_.receive(chunk);
            }
        } catch (const std::exception& e) {
            // A failure above us while handling a chunk ends the link, not the process.
            spdlog::error("TCP receive error: {}", e.what());
        }
        if (closing_) {
            return;
        }
        // The handle stays with the layer: whoever closes it next from another
        // thread joins this one (a close from within this report leaves it to
        // the next), so the layers above are never freed while this thread
        // still runs in them.
        owner_.disconnectIndication();
    }

    // Whether the connection shows, since the last look, that the kit took
    // bytes: some left this computer (the unsent count fell, its receive
    // window having opened) or were acknowledged (the count of bytes not yet
    // acknowledged fell). The socket reports room only once a large share of
    // its buffer is free, which a kit that reads a little at a time may take
    // several bounds to free.
    static bool kitTookBytes(int fd, OutgoingBytes& unsent, OutgoingBytes& unacknowledged)
    {
        int notSent = 0;
        int notAcknowledged = 0;
        if (::ioctl(fd, SIOCOUTQNSD, &notSent) != 0 || ::ioctl(fd, SIOCOUTQ, &notAcknowledged) != 0) {
            return false;
        }
        const bool left = unsent.fell(notSent);
        const bool acknowledged = unacknowledged.fell(notAcknowledged);
        return left || acknowledged;
    }

    // Returns once the socket reports room to write, or after `pause`.
    static void waitWritable(int fd, std::chrono::nanoseconds pause)
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
        const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((pause - seconds).count())};
        pollfd writable{fd, POLLOUT, 0};
        ::ppoll(&writable, 1, &timeout, nullptr);
    }

    void closeSocket()
    {
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }

    TcpLayer& owner_;
    std::atomic<int> socket_{-1};
    std::atomic<bool> closing_{false};
    ReceiveThread receiveThread_;
};

TcpLayer::TcpLayer() : AbstractLayer("TCP"), impl_(std::make_unique<Impl>(*this))
{
}

TcpLayer::~TcpLayer()
{
    TcpLayer::disconnect();
}

void TcpLayer::setParameters(const std::string& host, unsigned short port)
{
    host_ = host;
    port_ = port;
}

bool TcpLayer::connect()
{
    if (isConnected()) {
        return true;
    }
    const std::string endpoint = host_ + ":" + std::to_string(port_);
    spdlog::info("Opening TCP connection [{}]", endpoint);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
        spdlog::error("Invalid address: {}", host_);
        return false;
    }
    // The receive thread of an earlier connection is over before this one
    // opens: one whose loss a failed write reported may not have seen it yet,
    // and must not take the new connection down when it does.
    impl_->close();
    beginConnect();
    if (endConnect(impl_->open(address, endpoint))) {
        return true;
    }
    impl_->close();  // a peer gone before the connection was made: its socket and thread go now
    return false;
}

bool TcpLayer::disconnect()
{
    spdlog::info("Closing TCP connection");
    impl_->close();
    setConnected(false);
    return true;
}

void TcpLayer::setSendTimeout(std::chrono::milliseconds timeout)
{
    sendTimeout_ = timeout;
}

bool TcpLayer::send(std::vector<uint8_t>& data)
{
    return sendResult(impl_->send(data, sendTimeout_));
}
