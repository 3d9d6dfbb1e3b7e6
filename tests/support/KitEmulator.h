#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

// One request the emulated kit received.
struct KitRequest {
    uint8_t id = 0;
    uint8_t seq = 0;
    std::vector<uint8_t> payload;

    bool operator==(const KitRequest&) const = default;
};

// Runs tests/support/kit_emulator.py as a child process and drives it through
// its line-based control protocol. Every control call waits for the
// emulator's reply and throws std::runtime_error when the emulator reports an
// error or stops answering; the calls that send bytes to the peer instead
// return false when no peer is connected.
class KitEmulator {
public:
    enum class Transport { Tcp, Pty };

    explicit KitEmulator(Transport transport = Transport::Tcp);
    ~KitEmulator();
    KitEmulator(const KitEmulator&) = delete;
    KitEmulator& operator=(const KitEmulator&) = delete;

    uint16_t port() const { return port_; }
    // A stable path: after drop() it leads to the restarted kit's terminal.
    const std::string& ptyPath() const { return ptyPath_; }

    // Scripted answers: every request `id` (answer), the next one only (answerOnce,
    // queued), none (silent); resetBehaviour forgets all of it for `id`.
    void answer(uint8_t id, uint8_t status, const std::vector<uint8_t>& payload = {});
    void answerOnce(uint8_t id, uint8_t status, const std::vector<uint8_t>& payload = {});
    void silent(uint8_t id);
    void resetBehaviour(uint8_t id);
    // Sets the kit model's identity attributes, a JSON object: {"info_version": 3}.
    void configure(const std::string& json);

    bool notify(uint8_t id, const std::vector<uint8_t>& payload = {});
    bool raw(const std::vector<uint8_t>& bytes);
    // Pseudo-terminal only: bytes written while no client holds the terminal,
    // which the next client to open it finds waiting (throws when one holds it).
    void stale(const std::vector<uint8_t>& bytes);
    // A notification frame whose CRC is wrong.
    bool badCrc(uint8_t id, const std::vector<uint8_t>& payload = {});
    // The first `keep` bytes of a notification frame.
    bool truncated(uint8_t id, size_t keep, const std::vector<uint8_t>& payload = {});

    // Closes the link now, as a kit that restarts.
    void drop();
    // Closes the link when the next request `id` arrives, after answering it when asked.
    void dropAfter(uint8_t id, bool answerFirst = false);
    void refuse();
    void accept();
    // Stops the emulator's process until thaw(): its system still takes the
    // client's connections, bytes and closings, but the kit reads, answers
    // and closes nothing meanwhile. Returns once it has stopped. No other
    // call may come in between; thaw() may come from any thread, and more
    // than once.
    void freeze();
    void thaw();

    std::vector<KitRequest> requests();
    // The count-th request `id` received since the last clear(), waited for up to `timeout`.
    std::optional<KitRequest> waitRequest(uint8_t id, std::chrono::milliseconds timeout, int count = 1);
    void clear();
    int connections();
    bool waitConnections(int count, std::chrono::milliseconds timeout);

    // Sends one control line and returns the reply line ("OK ..." or "ERR ...").
    std::string command(const std::string& line, std::chrono::milliseconds replyTimeout = replyCeiling());

private:
    // The longest the emulator may take to reply to a control line.
    static std::chrono::milliseconds replyCeiling();

    // The reply to `line`, which must start with "OK"; waitOk also allows
    // "ERR timeout" (nullopt) and gives the emulator `timeout` to wait first.
    std::string expectOk(const std::string& line);
    std::optional<std::string> waitOk(const std::string& line, std::chrono::milliseconds timeout);
    bool sent(const std::string& line);
    std::string readLine(std::chrono::milliseconds timeout);
    void writeLine(const std::string& line);
    void shutdown();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    uint16_t port_ = 0;
    std::string ptyPath_;
};

}  // namespace test
