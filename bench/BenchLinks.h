#pragma once

// The links the benches play a kit on: loopback TCP and pseudo-terminals.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace bench {

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket listening on loopback at a port of the system's choice, set in
// `port`. Its connections take `receiveBuffer` bytes (as asked of the
// system) before the kit reads them; 0: the system's default.
inline int listenOnLoopback(int& port, int receiveBuffer = 0)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address = loopback(0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// Has the near end of the loopback connection whose far end is `peer` (the
// socket a layer of this process opened) hold `sendBuffer` bytes, as asked
// of the system: the system's own would take a whole frame at once.
inline void shrinkSendBufferOfPeer(int peer, int sendBuffer)
{
    sockaddr_in far{};
    socklen_t length = sizeof far;
    DIR* dir = ::getpeername(peer, reinterpret_cast<sockaddr*>(&far), &length) == 0 ? ::opendir("/proc/self/fd")
                                                                                     : nullptr;
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in near{};
        length = sizeof near;
        if (entry->d_name[0] != '.' && fd != peer && ::getsockname(fd, reinterpret_cast<sockaddr*>(&near), &length) == 0 &&
            near.sin_family == AF_INET && near.sin_port == far.sin_port) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        }
    }
    if (dir) {
        ::closedir(dir);
    }
}

// Raw mode with blocking reads of at least one byte: bytes pass unchanged.
// A serial port's user may have left other settings on the terminal.
inline int makeRaw(int fd)
{
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

// A pseudo-terminal in raw mode: a layer opens its terminal by `path()`, the
// kit reads and writes its master side. It holds a descriptor of the
// terminal itself until closeTerminal(), so that a client's closing is no
// hang-up.
class RawPty {
public:
    RawPty()
    {
        char name[64] = {};
        ::openpty(&master_, &terminal_, name, nullptr, nullptr);
        makeRaw(terminal_);
        path_ = name;
    }
    ~RawPty()
    {
        closeTerminal();
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    // The master side, now the caller's to close.
    int releaseMaster() { return std::exchange(master_, -1); }
    void closeTerminal()
    {
        if (terminal_ >= 0) {
            ::close(std::exchange(terminal_, -1));
        }
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};

}  // namespace bench
