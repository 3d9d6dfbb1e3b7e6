#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "client/link/Descriptor.h"
#include "client/link/DkStacks.h"
#include "client/link/SerialLayer.h"
#include "client/link/TimerService.h"
#include "client/link/WorkerThread.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;
using test::KitEmulator;

// A serial stack on the emulated kit's pseudo-terminal.
class SerialStackTest : public ::testing::Test {
protected:
    SerialStackTest() { kit.answer(CommandId_GetFirmwareInformation, 0, {0x2A}); }

    // Whether one request on `stack` is answered; its time-out only a ceiling for a hang.
    static bool answered(DkStack& stack)
    {
        uint8_t value = 0;
        DkDecoder decoder = [&](DataReader& r) { return dataReaderReadUint8(&r, &value); };
        const auto error = test::requestErrorOf([&] {
            stack.executeCommand(CommandId_GetFirmwareInformation, nullptr, &decoder, test::scaled(5s), false);
        });
        EXPECT_EQ(error, std::nullopt);
        return !error && value == 0x2A;
    }

    KitEmulator kit{KitEmulator::Transport::Pty};
    DefaultTimerService timers;
};

TEST_F(SerialStackTest, BytesThatReachedThePortWhileItWasClosedDoNotReachTheNextConnection)
{
    SerialDkStack stack(kit.ptyPath(), timers);
    ASSERT_TRUE(stack.connect());
    ASSERT_TRUE(kit.waitConnections(1, test::scaled(10s)));
    stack.disconnect();

    kit.stale({0xE7, 0x00, 0x08, 0x10});  // the start of a frame, sent while the port was closed
    ASSERT_TRUE(stack.connect());
    EXPECT_TRUE(answered(stack));
}

TEST_F(SerialStackTest, APortThatAnotherHoldsIsRefusedAndItsHolderGoesOn)
{
    SerialDkStack holder(kit.ptyPath(), timers);
    SerialDkStack second(kit.ptyPath(), timers);
    ASSERT_TRUE(holder.connect());
    ASSERT_TRUE(answered(holder));

    {
        test::LogCapture logs(spdlog::level::warn);
        EXPECT_FALSE(second.connect());
        ASSERT_EQ(logs.lines().size(), 1u);
        EXPECT_EQ(logs.lines()[0].text, "Failed to open serial port : " + kit.ptyPath() + " is in use by another program");
    }
    EXPECT_TRUE(answered(holder));
    EXPECT_EQ(kit.requests().size(), 2u);  // nothing came from the refused one

    // The port is free again once its holder has closed it.
    holder.disconnect();
    ASSERT_TRUE(second.connect());
    EXPECT_TRUE(answered(second));
}

// Another program holds the port, having taken the lock as kitsh does, set
// its own speed and left input unread. A kitsh that is refused leaves both
// as they were, since it takes the lock before it touches the port: opening
// and setting the port up would put kitsh's speed over the holder's and drop
// the input that kitsh takes for stale.
TEST_F(SerialStackTest, APortThatAnotherProgramHoldsKeepsItsSettingsAndWaitingInput)
{
    kit.stale({0x01, 0x02, 0x03});
    const Descriptor held(::open(kit.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(held.get(), 0);
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(held.get(), &settings), 0);
    ASSERT_EQ(::cfsetspeed(&settings, B9600), 0);
    ASSERT_EQ(::tcsetattr(held.get(), TCSANOW, &settings), 0);
    const auto waiting = [&held] {
        int bytes = -1;
        EXPECT_EQ(::ioctl(held.get(), FIONREAD, &bytes), 0);
        return bytes;
    };
    // The bytes reach the terminal's input in the system's own time.
    const auto ceiling = std::chrono::steady_clock::now() + test::scaled(10s);
    while (waiting() < 3 && std::chrono::steady_clock::now() < ceiling) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(waiting(), 3);

    SerialDkStack refused(kit.ptyPath(), timers);
    EXPECT_FALSE(refused.connect());

    ASSERT_EQ(::tcgetattr(held.get(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(waiting(), 3);
}

// The numbers listed in a folder of /proc/self (descriptors, threads).
std::set<int> numbersIn(const char* folder)
{
    std::set<int> found;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << folder;
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            found.insert(std::atoi(entry->d_name));
        }
    }
    found.erase(::dirfd(dir));
    ::closedir(dir);
    return found;
}

// The descriptors this process has open.
std::set<int> openDescriptors()
{
    return numbersIn("/proc/self/fd");
}

// The signals that thread `tid` of this process blocks, from its SigBlk line
// (bit n - 1 for signal n).
std::set<int> blockedSignals(int tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("SigBlk:")) {
    }
    const unsigned long long mask = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
    std::set<int> blocked;
    for (int number = 1; number <= 64; ++number) {
        if ((mask >> (number - 1) & 1) != 0) {
            blocked.insert(number);
        }
    }
    return blocked;
}

// The port's reader leaves the signals sent to the program (Ctrl-C, kill, a
// stop and its continue) to the main thread, as every thread of kitsh's own.
TEST_F(SerialStackTest, TheReaderLeavesTheSignalsSentToTheProgramToTheMainThread)
{
    const std::set<int> before = numbersIn("/proc/self/task");
    SerialDkStack stack(kit.ptyPath(), timers);
    ASSERT_TRUE(stack.connect());
    std::set<int> started;
    for (const int tid : numbersIn("/proc/self/task")) {
        if (!before.contains(tid)) {
            started.insert(tid);
        }
    }
    ASSERT_FALSE(started.empty());  // the reader runs from the connect on
    const sigset_t sent = signalsSentToTheProgram();
    for (const int tid : started) {
        const std::set<int> blocked = blockedSignals(tid);
        std::string taken;
        for (int number = 1; number <= SIGRTMAX; ++number) {
            // SIGKILL and SIGSTOP no thread can block.
            if (sigismember(&sent, number) == 1 && number != SIGKILL && number != SIGSTOP && !blocked.contains(number)) {
                taken += std::string(taken.empty() ? "" : ", ") + strsignal(number);
            }
        }
        EXPECT_EQ(taken, "") << "thread " << tid;
    }
}

// Each failed open leaves no descriptor behind and logs in words what failed,
// with the port (not the serial library's source file and line).
TEST(SerialLayer, AFailedOpenLeavesNoDescriptorOpen)
{
    KitEmulator kit(KitEmulator::Transport::Pty);
    test::TempDir dir;
    const std::string file = (dir.path() / "not-a-terminal").string();
    std::ofstream(file) << "x";
    const struct {
        const char* what;
        SerialParameters parameters;
        std::string logged;
    } cases[] = {
        {"a regular file", {file, 115200, 8, 0, 0, 0}, file + " is not a serial port (not a terminal)"},
        {"a terminal that refuses the baud rate",
         {kit.ptyPath(), 12345, 8, 0, 0, 0},
         kit.ptyPath() + ": Inappropriate ioctl for device"},
        {"a directory",
         {dir.path().string(), 115200, 8, 0, 0, 0},
         dir.path().string() + " is not a serial port (not a terminal)"},
        {"a missing path", {file + ".missing", 115200, 8, 0, 0, 0}, file + ".missing: No such file or directory"},
    };
    test::LogCapture logs(spdlog::level::err);
    for (const auto& [what, parameters, logged] : cases) {
        SCOPED_TRACE(what);
        logs.clear();
        SerialLayer serial;
        serial.setParameters(parameters);
        const std::set<int> before = openDescriptors();
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_FALSE(serial.connect());
        }
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(logs.count("Failed to open serial port : " + logged), 3u);
        EXPECT_EQ(logs.lines().size(), 3u);
    }
}

}  // namespace
