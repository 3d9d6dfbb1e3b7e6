#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "client/link/Descriptor.h"
#include "client/link/DkStacks.h"
#include "client/link/SerialLayer.h"
#include "client/link/TimerService.h"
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

// The descriptors this process has open.
std::set<int> openDescriptors()
{
    std::set<int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list /proc/self/fd";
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
