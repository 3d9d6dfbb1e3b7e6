#include "client/link/SerialLayer.h"

#include "client/link/Descriptor.h"
#include "client/link/ReceiveThread.h"
#include "client/link/StallBound.h"
#include "client/link/WorkerThread.h"

#define HAVE_STDINT_H 1
#include <serial.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace {

serial::stopbits_t toStopbits(int32_t value)
{
    switch (value) {
    case 1: return serial::stopbits_two;
    case 2: return serial::stopbits_one_point_five;
    default: return serial::stopbits_one;
    }
}

serial::parity_t toParity(int32_t value)
{
    return (value >= 1 && value <= 4) ? static_cast<serial::parity_t>(value) : serial::parity_none;
}

serial::flowcontrol_t toFlowcontrol(int32_t value)
{
    switch (value) {
    case 1: return serial::flowcontrol_hardware;
    case 2: return serial::flowcontrol_software;
    default: return serial::flowcontrol_none;
    }
}

// How long the port takes to send one byte at `parameters`: a start bit,
// the data bits, a parity bit if any, and the stop bits.
std::chrono::nanoseconds byteTimeOf(const SerialParameters& parameters)
{
    if (parameters.baud == 0) {
        return {};
    }
    const serial::stopbits_t stop = toStopbits(parameters.stopBits);
    const double stopBits = stop == serial::stopbits_two ? 2.0 : stop == serial::stopbits_one_point_five ? 1.5 : 1.0;
    const double parityBits = toParity(parameters.parity) == serial::parity_none ? 0.0 : 1.0;
    const double bits = 1.0 + parameters.byteSize + parityBits + stopBits;
    return std::chrono::nanoseconds(std::llround(bits * 1e9 / parameters.baud));
}

// When a port that a write waits on can have passed on the bytes it holds,
// from one look at its output queue to the next. A UART passes them on at
// its baud rate: a look sooner than that would find them still there. A
// USB device that ignores the baud rate may take them faster, which the
// queue shows by falling faster.
class PortPace {
public:
    explicit PortPace(std::chrono::nanoseconds byteTime) : byteTime_(byteTime) {}

    // The port holds `queued` bytes now, the write having handed it
    // `written` in all: the time it needs to pass them on, at its baud rate
    // or at the pace it showed since the last look if faster. None when it
    // passed nothing on since then, or holds nothing: what the write waits
    // for then is not the port's doing (a kit that takes nothing, a
    // pseudo-terminal whose reader is slow), and it does not tell when.
    std::optional<std::chrono::nanoseconds> timeToPassOn(int queued, size_t written)
    {
        const auto now = Clock::now();
        const auto since = now - lookedAt_;
        const long long passed =
            static_cast<long long>(written - written_) + static_cast<long long>(queued_) - queued;
        lookedAt_ = now;
        written_ = written;
        queued_ = queued;
        if (passed <= 0 || queued <= 0) {
            return std::nullopt;
        }
        return std::min<std::chrono::nanoseconds>(byteTime_, since / passed) * queued;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::nanoseconds byteTime_;
    Clock::time_point lookedAt_ = Clock::now();
    size_t written_ = 0;
    int queued_ = 0;
};

constexpr size_t kReadChunk = 255;

// The bytes that have arrived, up to `size`, as soon as the first one has:
// the library's own read would wait for the transmission time of all `size`
// bytes first. Returns 0 when nothing came within the read time-out.
size_t readArrived(serial::Serial& port, uint8_t* buffer, size_t size)
{
    if (!port.waitReadable()) {
        return 0;
    }
    const size_t arrived = std::min(port.available(), size);
    if (arrived == 0) {
        // A port that hung up (the device unplugged) stays readable with nothing to read.
        throw std::runtime_error("port readable but no data (device disconnected?)");
    }
    return port.read(buffer, arrived);
}

// What an error of the serial library says went wrong, without the library's
// source file and line that its text ends with: the system's reason, or the
// library's description ("::tcsetattr" when that call failed).
std::string reasonOf(serial::IOException& e)
{
    if (e.getErrorNumber() != 0) {
        return std::generic_category().message(e.getErrorNumber());
    }
    std::string text = e.what();  // "IO Exception: <description>, file <file>, line <line>."
    constexpr std::string_view prefix = "IO Exception: ";
    if (text.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
    if (const size_t source = text.rfind(", file "); source != std::string::npos) {
        text.erase(source);
    }
    if (text.starts_with("::")) {
        return text.substr(2) + " failed";
    }
    return text;
}

// An exclusive lock on a port's device node, held through a descriptor of
// its own on the node. Every kitsh takes it before it opens the port, so a
// second program is refused before anything is written. flock() binds root
// too, which TIOCEXCL does not, and belongs to the open file description:
// two layers of one process exclude each other as two programs do.
class PortLock {
public:
    explicit PortLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_.get() < 0) {
            throw std::system_error(errno, std::generic_category(), path);
        }
        // Thrown from here, the descriptor closes with its member, and the lock attempt with it.
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                throw std::runtime_error(path + " is in use by another program");
            }
            throw std::system_error(error, std::generic_category(), path);
        }
    }

    // The descriptors of this process open on the locked node, the lock's own included.
    std::set<int> descriptorsOnNode() const
    {
        std::set<int> found;
        struct stat node {};
        DIR* dir = ::fstat(fd_.get(), &node) == 0 ? ::opendir("/proc/self/fd") : nullptr;
        if (dir == nullptr) {
            return found;
        }
        while (const dirent* entry = ::readdir(dir)) {
            struct stat other {};
            const int fd = std::atoi(entry->d_name);  // "." and ".." give 0, which is no node's
            if (entry->d_name[0] != '.' && ::fstat(fd, &other) == 0 && other.st_dev == node.st_dev &&
                other.st_ino == node.st_ino) {
                found.insert(fd);
            }
        }
        ::closedir(dir);
        return found;
    }

    // Gives the node up: the lock goes with its descriptor.
    void release() { fd_.close(); }

    int fd() const { return fd_.get(); }

private:
    Descriptor fd_;
};

// A port that holds its node's lock from before it opens until it has closed.
class LockedPort : public serial::Serial {
public:
    // Throws when the node cannot be opened or another holds it.
    explicit LockedPort(const std::string& path) : lock_(path) {}
    ~LockedPort() override
    {
        try {
            shut();
        } catch (const std::exception&) {
            // A port that failed closes as it can.
        }
    }

    // Opens the port. The library keeps the descriptor of a node that it
    // opened but could not set up (no terminal, a setting refused), and its
    // close() does nothing for a port it never finished opening: such a
    // descriptor is one on this node that was not open before the library's
    // open, and it is closed here. The library's own errors end in its
    // source file and line; they are told in words instead, with the port.
    void openOrLeaveNothing()
    {
        const std::set<int> before = lock_.descriptorsOnNode();
        const auto closeLeftBehind = [&] {
            for (int fd : lock_.descriptorsOnNode()) {
                if (!before.contains(fd)) {
                    ::close(fd);
                }
            }
        };
        try {
            open();
        } catch (serial::IOException& e) {
            closeLeftBehind();
            if (!::isatty(lock_.fd())) {
                throw std::runtime_error(getPort() + " is not a serial port (not a terminal)");
            }
            throw std::runtime_error(getPort() + ": " + reasonOf(e));
        } catch (...) {
            closeLeftBehind();
            throw;
        }
        // Opened through the lock's descriptor: the very node locked, even
        // when the path has come to lead elsewhere meanwhile.
        output_.reset(::open(("/proc/self/fd/" + std::to_string(lock_.fd())).c_str(),
                             O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (output_.get() < 0) {
            const int error = errno;
            close();
            throw std::system_error(error, std::generic_category(), getPort());
        }
    }

    // The port's node open for writing without blocking, as long as the
    // port: the library's own descriptor is not handed out, and its write
    // gives up after its write time-out.
    int outputFd() const { return output_.get(); }

    // Closes the port, then gives its node up, also when closing fails.
    void shut()
    {
        output_.close();
        try {
            close();
        } catch (...) {
            lock_.release();
            throw;
        }
        lock_.release();
    }

private:
    PortLock lock_;
    Descriptor output_;
};

// Held while a layer locks and opens its port, so that no other layer opens
// a descriptor meanwhile: those that a failed open leaves on the node are
// then exactly the ones that were not there before.
std::mutex portsOpening;

}  // namespace

class SerialLayer::Impl {
public:
    explicit Impl(SerialLayer& owner) : owner_(owner) {}
    ~Impl() { close(); }

    bool open(const SerialParameters& parameters)
    {
        if (!running_) {
            readerThread_.release();  // the reader of a port lost earlier, done or finishing its report
        }
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (serialPort_) {
            return true;
        }
        try {
            {
                std::lock_guard<std::mutex> opening(portsOpening);
                createSerialPort(parameters);
                serialPort_->openOrLeaveNothing();
            }
            // Bytes that reached the port while it was closed (part of a frame
            // the kit sent meanwhile) would swallow the first answer.
            serialPort_->flushInput();
            running_ = true;
            readerThread_.hold(startWorkerThread(&Impl::doRead, this, serialPort_));
            return true;
        } catch (const std::exception& e) {
            spdlog::error("Failed to open serial port : {}", e.what());
            running_ = false;
            destroySerialPort();
            return false;
        }
    }

    // Writes the frame as the port takes it, then waits until the port has
    // passed it on to the device, as the system's drain of a terminal does.
    // It gives up only once the port has taken none of the frame's bytes and
    // passed none on for `bound`: a device busy a moment gets the whole
    // frame, and one that stopped taking data (its firmware hung while its
    // USB still answers) does not hold the command thread for good. A
    // pseudo-terminal passes everything on at once. The port sends a byte
    // each `byteTime`, which paces the looks at its queue.
    Written send(const uint8_t* data, size_t n, std::chrono::milliseconds bound, std::chrono::nanoseconds byteTime)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        try {
            if (!serialPort_) {
                throw std::runtime_error("Serial Port is Null");
            }
            const int fd = serialPort_->outputFd();
            StallBound stall(bound);
            OutgoingBytes queue;
            PortPace pace(byteTime);
            size_t written = 0;
            int queued = 0;
            while (true) {
                if (written < n) {
                    const ssize_t took = owner_.writeToPort(fd, data + written, n - written);
                    if (took > 0) {
                        written += static_cast<size_t>(took);
                        stall.progressed();
                        continue;
                    }
                    if (took < 0 && errno != EAGAIN && errno != EINTR) {
                        throw std::system_error(errno, std::generic_category(), "write");
                    }
                }
                queued = owner_.bytesQueuedForOutput(fd);
                if (written == n && queued <= 0) {
                    return Written::ALL;
                }
                if (queue.fell(queued)) {
                    stall.progressed();
                }
                if (stall.expired()) {
                    break;
                }
                // A terminal reports room (POLLOUT) only once its output has
                // nearly drained, long after it has room for more, and at
                // once while a few bytes wait that it does not pass on.
                const auto passedOn = pace.timeToPassOn(queued, written);
                std::this_thread::sleep_for(passedOn ? stall.pauseUntilReady(*passedOn) : stall.nextPause());
            }
            if (written == 0) {
                spdlog::debug("[{}] Nothing of {} byte(s) taken within {} ms", owner_.getName(), n, bound.count());
                return Written::FAILED;  // the link holds whole frames only: it stays
            }
            // The kit would take the next frame for the rest of this one.
            throw std::runtime_error(
                written < n ? fmt::format("{} of {} byte(s) taken, then nothing more for {} ms", written, n,
                                          bound.count())
                            : fmt::format("{} of {} byte(s) still queued, none passed on for {} ms", queued, n,
                                          bound.count()));
        } catch (const std::exception& e) {
            spdlog::error("Failed to send data on serial port : {}", e.what());
        } catch (...) {
            spdlog::error("Failed to send data on serial port : Unknown");
        }
        // The port failed, or is gone already: lost to the reader (whose
        // report may still be on its way) or closed.
        givePortUp();
        return Written::LINK_GONE;
    }

    bool close()
    {
        std::shared_ptr<LockedPort> closing;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            // Cleared first, so the read error caused by closing is not taken for a link loss.
            running_ = false;
            if (serialPort_) {
                spdlog::debug("Close serial reader");
                closing = serialPort_;
                serialPort_.reset();
            }
        }
        if (readerThread_.release()) {
            spdlog::debug("Reader thread finished");
        }
        // The port object goes only once the reader no longer reads from it.
        if (closing) {
            try {
                closing->shut();
            } catch (const std::exception& e) {
                spdlog::debug("Serial port close error: {}", e.what());
            }
        }
        return true;
    }

private:
    // A port that failed a write is lost as one that fails a read is. The
    // reader keeps its own reference and ends at its next read without a
    // report; the port closes, and its lock goes, with that last reference,
    // so it is never closed under a read in progress.
    void givePortUp()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (running_.exchange(false)) {
            serialPort_.reset();
        }
    }

    void createSerialPort(const SerialParameters& parameters)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        serialPort_ = std::make_shared<LockedPort>(parameters.port);
        serialPort_->setPort(parameters.port);
        serialPort_->setBaudrate(parameters.baud);
        serialPort_->setBytesize(static_cast<serial::bytesize_t>(parameters.byteSize));
        serialPort_->setParity(toParity(parameters.parity));
        serialPort_->setStopbits(toStopbits(parameters.stopBits));
        serialPort_->setFlowcontrol(toFlowcontrol(parameters.flowControl));
        serial::Timeout timeout(std::numeric_limits<uint32_t>::max(), 10, 0, 10, 0);
        serialPort_->setTimeout(timeout);
    }

    void destroySerialPort()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (serialPort_) {
            try {
                serialPort_->shut();
            } catch (const std::exception&) {
                // Closing a port that already failed: nothing more to report.
            }
            serialPort_.reset();
        }
    }

    // The reader keeps its own reference to the port, so the object outlives its last read.
    void doRead(std::shared_ptr<serial::Serial> port)
    {
        uint8_t buffer[kReadChunk];
        try {
            while (running_) {
                size_t n = readArrived(*port, buffer, sizeof buffer);
                // A port closed or given up meanwhile hands on nothing more:
                // its bytes must not reach whoever opens the next one.
                if (n > 0 && running_) {
                    std::vector<uint8_t> chunk(buffer, buffer + n);
                    owner_.receive(chunk);
                }
            }
        } catch (const std::exception& e) {
            if (!running_.exchange(false)) {
                return;  // the consequence of close()
            }
            spdlog::debug("Serial port error: {}", e.what());
            spdlog::debug("Sending disconnect indication...");
            destroySerialPort();
            owner_.disconnectIndication();
        }
    }

    SerialLayer& owner_;
    ReceiveThread readerThread_;
    std::atomic<bool> running_{false};
    std::shared_ptr<LockedPort> serialPort_;
    std::recursive_mutex mutex_;
};

SerialLayer::SerialLayer() : AbstractLayer("SERIAL"), impl_(std::make_unique<Impl>(*this)), parameters_{}
{
}

SerialLayer::~SerialLayer()
{
    impl_->close();
    setConnected(false);
}

void SerialLayer::setParameters(const SerialParameters& parameters)
{
    parameters_ = parameters;
}

void SerialLayer::setSendTimeout(std::chrono::milliseconds timeout)
{
    sendTimeout_ = timeout;
}

int SerialLayer::bytesQueuedForOutput(int portFd) const
{
    int queued = 0;
    if (::ioctl(portFd, TIOCOUTQ, &queued) != 0) {
        throw std::system_error(errno, std::generic_category(), "the port's output queue");
    }
    return queued;
}

ssize_t SerialLayer::writeToPort(int portFd, const uint8_t* data, size_t size)
{
    return ::write(portFd, data, size);
}

bool SerialLayer::connect()
{
    if (isConnected()) {
        return true;
    }
    beginConnect();
    if (endConnect(impl_->open(parameters_))) {
        return true;
    }
    impl_->close();  // a port lost before it was connected: its reader goes now
    return false;
}

bool SerialLayer::disconnect()
{
    impl_->close();
    setConnected(false);
    return true;
}

bool SerialLayer::send(std::vector<uint8_t>& data)
{
    bool sent = sendResult(impl_->send(data.data(), data.size(), sendTimeout_, byteTimeOf(parameters_)));
    if (sent) {
        spdlog::trace("[{}] {} byte(s) sent", getName(), data.size());
    } else {
        spdlog::trace("[{}] Failed to send bytes on serial port", getName());
    }
    return sent;
}
