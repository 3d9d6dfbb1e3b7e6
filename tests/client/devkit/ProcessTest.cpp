#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/devkit/Process.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using varnel::process::Process;

struct Collected {
    std::string text;
    std::vector<size_t> pieceSizes;

    Process::OutputReader reader()
    {
        return [this](const char* bytes, size_t size) {
            text.append(bytes, size);
            pieceSizes.push_back(size);
        };
    }
};

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    Collected out;
    Process printer({"printf", "[%s]\\n", "a b", "\"q\" 'r'", "x;y", "$HOME", "*", "`id`", ""}, out.reader());

    EXPECT_EQ(printer.getExitStatus(), 0);
    EXPECT_EQ(out.text, "[a b]\n[\"q\" 'r']\n[x;y]\n[$HOME]\n[*]\n[`id`]\n[]\n");
}

TEST(Process, OutputArrivesInPiecesOfAtMostTheReadBufferSize)
{
    Collected out;
    Process counter({"seq", "1", "5000"}, out.reader(), 7);
    ASSERT_EQ(counter.getExitStatus(), 0);

    std::string expected;
    for (int i = 1; i <= 5000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(out.text, expected);
    ASSERT_FALSE(out.pieceSizes.empty());
    for (size_t size : out.pieceSizes) {
        EXPECT_LE(size, 7u);
    }
}

TEST(Process, ExitStatuses)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 42"}, 42},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/nonexistent/kitsh-test-program"}, Process::kNotStartedStatus},
        {{"kitsh-test-program-that-is-nowhere"}, Process::kNotStartedStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Collected out;
        Process process(c.arguments, out.reader());
        EXPECT_EQ(process.started(), c.status != Process::kNotStartedStatus);
        EXPECT_EQ(process.getExitStatus(), c.status);
        EXPECT_EQ(process.getExitStatus(), c.status);
        EXPECT_TRUE(out.text.empty());
    }
}

TEST(Process, ReaderFailureIsRethrownAfterTheChildEndsAndOutputIsDrained)
{
    int calls = 0;
    // Far more than a pipe holds: the child would block if nobody drained it.
    Process writer({"head", "-c", "4000000", "/dev/zero"}, [&calls](const char*, size_t) {
        ++calls;
        throw std::runtime_error("reader failed");
    });

    EXPECT_THROW(writer.getExitStatus(), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(writer.getExitStatus(), 0);
}

// What a forked child of the test wrote, and how it ended (a wait status).
struct ForkedRun {
    std::string written;
    int status = -1;
};

// Runs `body` in a forked child of the test, for what would change the
// test's own process for good (a seccomp filter) or reach the tests after it
// (the signals noted at the start), and hands back what the body found.
ForkedRun inForkedChild(const std::function<std::string()>& body)
{
    ForkedRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string found = body();
        for (size_t done = 0; done < found.size();) {
            const ssize_t count = ::write(pipeFds[1], found.data() + done, found.size() - done);
            if (count <= 0) {
                _exit(1);
            }
            done += static_cast<size_t>(count);
        }
        _exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    ssize_t count;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.written.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipeFds[0]);
    if (pid > 0) {
        waitpid(pid, &run.status, 0);
    }
    return run;
}

// A descriptor number that no test holds open.
constexpr int kAboveEveryOpenDescriptor = 4096;

// Installs a filter for this process and all it starts that refuses
// close_range, as a kernel before 5.11 or a container's profile does, and
// that kills the process that touches a descriptor above
// kAboveEveryOpenDescriptor with fcntl: none is open there, so only a start
// that marks every possible descriptor up to the limit goes there. Raises
// the limit above that number where the hard limit lets it. Returns whether
// close_range is refused now.
bool refuseCloseRangeAndTrapUnopenedDescriptors()
{
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t arch = 0;
#endif
    if (arch == 0) {
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max > kAboveEveryOpenDescriptor + 1) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The descriptor is the low word of the first argument on a little-endian machine.
    sock_filter instructions[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kAboveEveryOpenDescriptor, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(instructions)), instructions};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return false;
    }
    return close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0 && errno == ENOSYS;
}

TEST(Process, ChildGetsOnlyTheStandardStreams)
{
    struct Case {
        const char* system;
        bool refuseCloseRange;
    };
    const Case cases[] = {
        {"a system that closes a range at once", false},
        {"a system that refuses close_range", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        const ForkedRun run = inForkedChild([&c]() -> std::string {
            if (c.refuseCloseRange && !refuseCloseRangeAndTrapUnopenedDescriptors()) {
                return "close_range still allowed";
            }
            // Opened without close-on-exec, as the serial library opens the kit's port.
            const int held = ::open("/dev/null", O_RDONLY);
            Collected listed;
            Process lister({"sh", "-c", "ls /proc/$$/fd"}, listed.reader());
            const int status = lister.getExitStatus();
            return held > STDERR_FILENO ? std::to_string(status) + ":" + listed.text : "nothing held";
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.written, "0:0\n1\n2\n");
    }
}

TEST(Process, StandardOutputGivenAsItselfReachesTheChild)
{
    // As when this program started without a standard output and the pipe
    // for a child's output took its place: close-on-exec, like every pipe
    // this program makes.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int ownStdout = dup(STDOUT_FILENO);
    ASSERT_EQ(dup3(pipeFds[1], STDOUT_FILENO, O_CLOEXEC), STDOUT_FILENO);
    ::close(pipeFds[1]);
    const pid_t pid = varnel::process::spawnChild({"echo", "reached"}, STDOUT_FILENO);
    dup2(ownStdout, STDOUT_FILENO);
    ::close(ownStdout);
    ASSERT_GT(pid, 0);

    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    char buffer[16] = {};
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer - 1), 8);
    EXPECT_STREQ(buffer, "reached\n");
    ::close(pipeFds[0]);
}

// The signals of a child as it sees them, from its /proc/<pid>/status, and
// the status this program got for it.
struct SignalState {
    uint64_t blocked = ~0ull;
    uint64_t ignored = ~0ull;
    int status = -2;
};

SignalState signalStateOfAChild()
{
    Collected out;
    Process reader({"cat", "/proc/self/status"}, out.reader());
    SignalState state;
    state.status = reader.getExitStatus();
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        const auto mask = [&line] { return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16); };
        if (line.rfind("SigBlk:", 0) == 0) {
            state.blocked = mask();
        } else if (line.rfind("SigIgn:", 0) == 0) {
            state.ignored = mask();
        }
    }
    return state;
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigaction(signal, &action, nullptr);
}

TEST(Process, ChildGetsTheSignalsIgnoredAtThisProgramsStartAndNoneBlocked)
{
    enum class IgnoredBy { Parent, ThisProgram };
    struct Case {
        const char* what;
        int signal;
        IgnoredBy ignoredBy;
        bool ignoredInChild;
    };
    const Case cases[] = {
        {"a hang-up, under nohup", SIGHUP, IgnoredBy::Parent, true},
        {"Ctrl-C, in a script's background job", SIGINT, IgnoredBy::Parent, true},
        {"Ctrl-\\, in a script's background job", SIGQUIT, IgnoredBy::Parent, true},
        {"a real-time signal", SIGRTMIN + 1, IgnoredBy::Parent, true},
        {"a write to a closed pipe, by this program", SIGPIPE, IgnoredBy::ThisProgram, false},
        {"the stop key, by this program", SIGTSTP, IgnoredBy::ThisProgram, false},
        // Ignored, it would have the system reap children unseen.
        {"a child's end, by the parent", SIGCHLD, IgnoredBy::Parent, false},
    };
    const int blocked[] = {SIGHUP, SIGTERM, SIGUSR1, SIGCHLD, SIGRTMAX};
    const ForkedRun run = inForkedChild([&] {
        // Started afresh: every signal at its default but what the parent ignored.
        for (int signal = 1; signal < NSIG; ++signal) {
            setDisposition(signal, SIG_DFL);
        }
        const auto ignoreThose = [&cases](IgnoredBy by) {
            for (const Case& c : cases) {
                if (c.ignoredBy == by) {
                    setDisposition(c.signal, SIG_IGN);
                }
            }
        };
        ignoreThose(IgnoredBy::Parent);
        varnel::process::noteSignalsIgnoredAtStart();
        ignoreThose(IgnoredBy::ThisProgram);
        sigset_t mask;
        sigemptyset(&mask);
        for (const int signal : blocked) {
            sigaddset(&mask, signal);
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);

        const SignalState state = signalStateOfAChild();
        return std::to_string(state.blocked) + " " + std::to_string(state.ignored) + " " +
               std::to_string(state.status);
    });
    ASSERT_EQ(run.status, 0);
    SignalState state;
    std::istringstream(run.written) >> state.blocked >> state.ignored >> state.status;

    // This program still gets the status of its child.
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.blocked, 0u);
    // Bit n - 1 stands for signal n. The two signals below SIGRTMIN are the
    // C library's own, which no program sets.
    const auto bitOf = [](int signal) { return uint64_t{1} << (signal - 1); };
    uint64_t others = ~(bitOf(SIGRTMIN - 2) | bitOf(SIGRTMIN - 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((state.ignored & bitOf(c.signal)) != 0, c.ignoredInChild);
        others &= ~bitOf(c.signal);
    }
    EXPECT_EQ(state.ignored & others, 0u);
}

// Sets an environment variable of this program, or unsets it, for its lifetime.
class VariableSetTo {
public:
    VariableSetTo(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~VariableSetTo() { set(old_); }
    VariableSetTo(const VariableSetTo&) = delete;
    VariableSetTo& operator=(const VariableSetTo&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

TEST(Process, AProgramThatCannotStartIsLoggedWithTheReason)
{
    test::TempDir dir;
    const std::string bin = dir.path().string();
    std::ofstream(bin + "/not-executable") << "#!/bin/sh\n";
    std::ofstream(bin + "/no-interpreter") << "exit 0\n";
    chmod((bin + "/no-interpreter").c_str(), 0755);
    struct Case {
        std::string program;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent/kitsh-test-program", "/bin:/usr/bin", "No such file or directory"},
        {"kitsh-test-program-that-is-nowhere", "/bin:/usr/bin", "No such file or directory"},
        {"", "/bin:/usr/bin", "No such file or directory"},
        {bin + "/not-executable", "/bin:/usr/bin", "Permission denied"},
        {bin, "/bin:/usr/bin", "Permission denied"},
        // Looked for further on, but the one found and refused is the reason.
        {"not-executable", bin + ":/nonexistent", "Permission denied"},
        {"not-executable", "/nonexistent:" + bin, "Permission denied"},
        // Not handed to /bin/sh either, as execvp would.
        {"no-interpreter", bin + ":/nonexistent", "Exec format error"},
        {bin + "/no-interpreter", "/bin:/usr/bin", "Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.path);
        test::LogCapture log;
        std::optional<int> status;
        {
            const VariableSetTo path("PATH", c.path);
            Process program({c.program});
            status = program.getExitStatus();
        }
        EXPECT_EQ(status, Process::kNotStartedStatus);
        EXPECT_TRUE(log.contains("Failed to start [" + c.program + "]: " + c.reason));
        // Nor is a child that never started left to wait for.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
}

TEST(Process, ProgramsAreSearchedInPathInItsOrder)
{
    test::TempDir first;
    test::TempDir second;
    for (const test::TempDir* dir : {&first, &second}) {
        const std::string program = dir->path().string() + "/kitsh-test-program";
        std::ofstream(program) << "#!/bin/sh\necho " << dir->path().string() << "\n";
        chmod(program.c_str(), 0755);
    }
    // A file of the same name that may not be run.
    test::TempDir refused;
    std::ofstream(refused.path() / "kitsh-test-program") << "#!/bin/sh\necho refused\n";
    const std::string notADirectory = (first.path() / "kitsh-test-program").string();
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {first.path().string() + ":" + second.path().string(), {"kitsh-test-program"}, first.path().string()},
        {"/nonexistent:" + second.path().string() + ":" + first.path().string(),
         {"kitsh-test-program"},
         second.path().string()},
        // A file there that may not be run, or an entry that is no
        // directory, sends the search on.
        {refused.path().string() + ":" + second.path().string(), {"kitsh-test-program"}, second.path().string()},
        {notADirectory + ":" + second.path().string(), {"kitsh-test-program"}, second.path().string()},
        // An empty entry is the current directory, here `first`.
        {"/nonexistent::" + second.path().string(), {"kitsh-test-program"}, first.path().string()},
        // Without PATH, the system's default path.
        {std::nullopt, {"echo", "found"}, "found"},
    };
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(first.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("no PATH"));
        Collected out;
        const VariableSetTo path("PATH", c.path);
        Process program(c.arguments, out.reader());
        EXPECT_EQ(program.getExitStatus(), 0);
        EXPECT_EQ(out.text, c.output + "\n");
    }
    std::filesystem::current_path(before);
}

TEST(Process, ChildGetsThisProgramsEnvironment)
{
    const VariableSetTo variable("KITSH_TEST_VARIABLE", "a b=c");
    Collected out;
    Process printer({"printenv", "KITSH_TEST_VARIABLE"}, out.reader());

    EXPECT_EQ(printer.getExitStatus(), 0);
    EXPECT_EQ(out.text, "a b=c\n");
}

TEST(Process, RefusesAnEmptyArgumentVector)
{
    EXPECT_THROW(Process({}), std::invalid_argument);
    EXPECT_THROW(Process({"true"}, [](const char*, size_t) {}, 0), std::invalid_argument);
}

}  // namespace
