/*
 * Starts the Python kit emulator as a child process joined by two pipes, and drives it one text
 * line at a time. The constructor reads the child's first line to learn its TCP port or
 * pseudo-terminal path. Each public call writes one control line through writeLine and reads one
 * reply line through readLine. okReply, sent and waitOk then decide whether that reply is a
 * result, a false, a nullopt or a thrown error. readLine keeps bytes after the first newline in
 * buffered_ for the next call, and nothing here locks that buffer or the pipes. shutdown is shared
 * by the destructor and every failure path, and it resets each field it releases.
 */
#include "tests/support/KitEmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/TimeScale.h"

namespace test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Hang ceilings on a quiet machine, where the emulator starts in well under a second.
constexpr milliseconds kStartCeiling{10000};
// How long shutdown waits for the child to exit after "quit" and end of input before it sends
// SIGKILL.
constexpr milliseconds kExitCeiling{3000};
// Reply time for one control line; waitOk adds this on top of the time the emulator itself is
// asked to wait.
constexpr milliseconds kReplyCeiling{10000};

// Every error thrown here carries this prefix, so a failing test names the emulator as the source.
std::runtime_error failure(const std::string& what) {
    return std::runtime_error("kit emulator: " + what);
}

std::runtime_error unexpectedReply(const std::string& line, const std::string& reply) {
    return failure("\"" + line + "\" answered \"" + reply + "\"");
}

// `reply` when it is an "OK ..." reply to `line`; throws otherwise.
std::string okReply(const std::string& line, std::string reply) {
    // Only the prefix is checked: "OK" and "OK 3" pass, while "ERR not connected" or an empty
    // reply throws with both the line and the reply in the message.
    if (reply.rfind("OK", 0) != 0) {
        throw unexpectedReply(line, reply);
    }
    return reply;
}

// Two lowercase digits per byte, high nibble first: {0xAB, 0x0F} gives "ab0f", and an empty vector
// gives "".
std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Reverses toHex two characters at a time. An empty string gives no bytes, so a request line
// without a hex word has an empty payload.
std::vector<uint8_t> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        throw failure("odd hex length: " + text);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// "<id> <seq> [hex]" as the emulator prints a request.
KitRequest parseRequest(std::istringstream& words) {
    // id and seq are read as unsigned and then cut to 8 bits. If the hex word is missing, `hex`
    // stays empty and the payload is empty.
    unsigned id = 0;
    unsigned seq = 0;
    std::string hex;
    if (!(words >> id >> seq)) {
        throw failure("malformed request line");
    }
    words >> hex;
    return KitRequest{static_cast<uint8_t>(id), static_cast<uint8_t>(seq), fromHex(hex)};
}

// The payload goes on as one extra hex word only when there is one: "notify 2" or "notify 2 0102".
std::string withPayload(std::string line, const std::vector<uint8_t>& payload) {
    if (!payload.empty()) {
        line += " " + toHex(payload);
    }
    return line;
}

// Tries each PATH entry in order and returns the first executable match; an empty entry means the
// current directory. When PATH is unset, a fixed list is searched.
std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw failure(program + " not found in PATH");
}

// In the child between fork and exec: only async-signal-safe calls.
void moveFd(int fd, int target) {
    // The pipe ends are close-on-exec. dup2 gives the target a copy without that flag, but dup2
    // onto itself changes nothing, so in that case the flag is cleared directly.
    if (fd == target) {
        ::fcntl(fd, F_SETFD, 0);  // keep it across exec
    } else {
        ::dup2(fd, target);
    }
}

}  // namespace

// A configured interpreter containing '/' is used as given; a bare name is looked up through PATH.
KitEmulator::KitEmulator(Transport transport) {
    const std::string configured = KITSH_PYTHON;
    const std::string python = configured.find('/') != std::string::npos ? configured : findInPath(configured);
    const std::string script = std::string(KITSH_SOURCE_DIR) + "/tests/support/kit_emulator.py";
    // -B: the emulator's modules must not leave bytecode in the source tree.
    std::vector<std::string> args{python, "-B", script, transport == Transport::Tcp ? "--tcp" : "--pty"};
    // argv points into the strings of `args`, which stay untouched until execv has copied them.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Both pipes are close-on-exec, so in the child only the copies moved onto stdin and stdout
    // survive exec.
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        throw failure(std::string("pipe: ") + std::strerror(errno));
    }
    // If the second pipe fails, the first pair is closed before throwing, because no field holds
    // it yet.
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw failure(std::string("pipe: ") + std::strerror(errno));
    }
    // Queried before fork, so the child's fallback loop only has to call close.
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    pid_ = ::fork();
    if (pid_ == 0) {
        moveFd(toChild[0], STDIN_FILENO);
        moveFd(fromChild[1], STDOUT_FILENO);
        // Descriptors the test holds (a kit connection, say) must not live on in the emulator.
        if (::close_range(3, ~0U, 0) != 0) {
            // Runs only when close_range fails; it then closes every descriptor from 3 up to the
            // limit, one at a time.
            for (long fd = 3; fd < maxFd; ++fd) {
                ::close(static_cast<int>(fd));
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The fields are set before the fork result is checked, so that shutdown can close these ends
    // when fork failed.
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
    if (pid_ < 0) {
        // errno is saved before shutdown, whose close calls may overwrite it.
        const int error = errno;
        shutdown();
        throw failure(std::string("fork: ") + std::strerror(error));
    }

    try {
        // The first line names the endpoint, "PORT <n>" or "PTY <path>". A child that prints
        // nothing within the start ceiling makes readLine throw.
        std::istringstream words(readLine(scaled(kStartCeiling)));
        std::string kind;
        words >> kind;
        if (kind == "PORT") {
            unsigned port = 0;
            words >> port;
            port_ = static_cast<uint16_t>(port);
        } else if (kind == "PTY") {
            words >> ptyPath_;
        }
        // Any other first line fails here, and so does "PORT 0".
        if (port_ == 0 && ptyPath_.empty()) {
            throw failure("unexpected first line: " + words.str());
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the child is stopped and reaped
        // here.
        shutdown();
        throw;
    }
}

KitEmulator::~KitEmulator() {
    shutdown();
}

void KitEmulator::shutdown() {
    // "quit" is sent only while a child exists; a broken pipe is ignored because the child is
    // reaped below anyway.
    if (pid_ > 0) {
        try {
            writeLine("quit");
        } catch (const std::exception&) {
            // Already gone; reaped below.
        }
    }
    if (toChild_ >= 0) {
        ::close(toChild_);  // end of input makes the emulator quit too
        toChild_ = -1;
    }
    if (pid_ > 0) {
        // waitpid is polled every 10 ms until the deadline, then the child is killed and waited
        // for. A -1 from waitpid also ends the loop, and no kill follows.
        const auto deadline = Clock::now() + scaled(kExitCeiling);
        pid_t reaped = 0;
        while ((reaped = ::waitpid(pid_, nullptr, WNOHANG)) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        if (reaped == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
        fromChild_ = -1;
    }
}

// Partial writes and EINTR are retried until the whole line, newline included, has gone.
void KitEmulator::writeLine(const std::string& line) {
    // A dead emulator must fail the call, not kill the test with SIGPIPE; the
    // signal is held back on this thread only, so that the code under test
    // still gets it if it forgets to suppress it.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const std::string text = line + "\n";
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A SIGPIPE raised while blocked stays pending and would arrive as soon as the mask is
    // restored; sigtimedwait with a zero timeout takes it first.
    if (error == EPIPE) {
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    // The old mask is restored before the throw, so this thread's mask is back as it was on every
    // path.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        throw failure("cannot send \"" + line + "\": " + std::strerror(error));
    }
}

// The deadline bounds the whole line, not each read: the poll timeout is recomputed from what is
// left. EINTR from poll or read simply loops again, and end of file throws.
std::string KitEmulator::readLine(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    size_t end = 0;
    while ((end = buffered_.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            throw failure("no reply within " + std::to_string(timeout.count()) + " ms");
        }
        pollfd fd{fromChild_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw failure(std::string("poll: ") + std::strerror(errno));
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
        if (n == 0) {
            throw failure("the emulator process exited");
        }
        if (n < 0 && errno != EINTR) {
            throw failure(std::string("read: ") + std::strerror(errno));
        }
        if (n > 0) {
            buffered_.append(chunk, static_cast<size_t>(n));
        }
    }
    // With buffered_ "OK\nEND\n", this returns "OK" and keeps "END\n" for the next call.
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
}

milliseconds KitEmulator::replyCeiling() {
    return scaled(kReplyCeiling);
}

// Returns the reply unchecked; the callers below decide what counts as success.
std::string KitEmulator::command(const std::string& line, milliseconds replyTimeout) {
    writeLine(line);
    return readLine(replyTimeout);
}

std::string KitEmulator::expectOk(const std::string& line) {
    return okReply(line, command(line));
}

// An "ERR timeout" reply becomes nullopt; any other reply that does not start with "OK" throws.
std::optional<std::string> KitEmulator::waitOk(const std::string& line, milliseconds timeout) {
    std::string reply = command(line, timeout + replyCeiling());
    if (reply == "ERR timeout") {
        return std::nullopt;
    }
    return okReply(line, std::move(reply));
}

// Only the exact reply "OK" is true, and "ERR not connected" is false. Any other reply throws.
bool KitEmulator::sent(const std::string& line) {
    const std::string reply = command(line);
    if (reply == "ERR not connected") {
        return false;
    }
    if (reply != "OK") {
        throw unexpectedReply(line, reply);
    }
    return true;
}

// std::to_string promotes uint8_t to a number, so answer(0xFF, 0, {0xAB, 0xCD}) sends "answer 255
// 0 abcd".
void KitEmulator::answer(uint8_t id, uint8_t status, const std::vector<uint8_t>& payload) {
    expectOk(withPayload("answer " + std::to_string(id) + " " + std::to_string(status), payload));
}

void KitEmulator::answerOnce(uint8_t id, uint8_t status, const std::vector<uint8_t>& payload) {
    expectOk(withPayload("answer-once " + std::to_string(id) + " " + std::to_string(status), payload));
}

void KitEmulator::silent(uint8_t id) {
    expectOk("silent " + std::to_string(id));
}

void KitEmulator::resetBehaviour(uint8_t id) {
    expectOk("default " + std::to_string(id));
}

void KitEmulator::configure(const std::string& json) {
    expectOk("model " + json);
}

bool KitEmulator::notify(uint8_t id, const std::vector<uint8_t>& payload) {
    return sent(withPayload("notify " + std::to_string(id), payload));
}

bool KitEmulator::raw(const std::vector<uint8_t>& bytes) {
    return sent("raw " + toHex(bytes));
}

void KitEmulator::stale(const std::vector<uint8_t>& bytes) {
    expectOk("stale " + toHex(bytes));
}

bool KitEmulator::badCrc(uint8_t id, const std::vector<uint8_t>& payload) {
    return sent(withPayload("badcrc " + std::to_string(id), payload));
}

bool KitEmulator::truncated(uint8_t id, size_t keep, const std::vector<uint8_t>& payload) {
    // `keep` goes out in decimal: truncated(2, 4) sends "truncated 2 4".
    return sent(withPayload("truncated " + std::to_string(id) + " " + std::to_string(keep), payload));
}

void KitEmulator::drop() {
    expectOk("drop");
}

void KitEmulator::dropAfter(uint8_t id, bool answerFirst) {
    // dropAfter(0xFF, true) sends "drop-after 255 answer"; without answerFirst the last word is
    // left off.
    expectOk("drop-after " + std::to_string(id) + (answerFirst ? " answer" : ""));
}

void KitEmulator::refuse() {
    expectOk("refuse");
}

void KitEmulator::accept() {
    expectOk("accept");
}

// SIGSTOP is followed by waitpid with WUNTRACED, so the call returns only once the child is seen
// stopped. EINTR is retried.
void KitEmulator::freeze() {
    if (pid_ <= 0) {
        throw failure("the emulator process is gone");
    }
    if (::kill(pid_, SIGSTOP) != 0) {
        throw failure(std::string("cannot stop the emulator: ") + std::strerror(errno));
    }
    int status = 0;
    pid_t changed = 0;
    while ((changed = ::waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (changed != pid_ || !WIFSTOPPED(status)) {
        // If the child exited instead of stopping, waitpid has reaped it; pid_ is cleared so that
        // shutdown and thaw signal nothing.
        if (changed == pid_) {
            pid_ = -1;  // reaped: nothing to signal any more
        }
        throw failure("the emulator process did not stop");
    }
}

void KitEmulator::thaw() {
    // SIGCONT to a process that is already running has no effect, so repeated calls change
    // nothing. The result is not checked.
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

std::vector<KitRequest> KitEmulator::requests() {
    // After "OK", one line per logged request follows, then "END". Each line starts with a tag
    // that is skipped, and each read gets its own reply ceiling.
    expectOk("requests");
    std::vector<KitRequest> result;
    for (std::string line = readLine(replyCeiling()); line != "END"; line = readLine(replyCeiling())) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        result.push_back(parseRequest(words));
    }
    return result;
}

std::optional<KitRequest> KitEmulator::waitRequest(uint8_t id, milliseconds timeout, int count) {
    const std::string line =
        "wait " + std::to_string(id) + " " + std::to_string(timeout.count()) + " " + std::to_string(count);
    const auto reply = waitOk(line, timeout);
    if (!reply) {
        return std::nullopt;
    }
    // The reply is "OK <id> <seq> [hex]"; substr(2) drops "OK", so "OK 2 1 07" gives {2, 1,
    // {0x07}}.
    std::istringstream words(reply->substr(2));
    return parseRequest(words);
}

void KitEmulator::clear() {
    expectOk("clear");
}

int KitEmulator::connections() {
    // "OK 1" becomes " 1"; stoi skips the leading space and returns 1.
    return std::stoi(expectOk("connections").substr(2));
}

bool KitEmulator::waitConnections(int count, milliseconds timeout) {
    const std::string line = "wait-connections " + std::to_string(count) + " " + std::to_string(timeout.count());
    // True on "OK", false on "ERR timeout"; any other reply throws inside waitOk.
    return waitOk(line, timeout).has_value();
}

}  // namespace test
