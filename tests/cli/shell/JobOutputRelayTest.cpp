// What a job left running by a `shell` line writes later: printed in whole
// lines as it comes, never faster than the output takes it, and nothing of
// the job held once it has closed its output or the program ends.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/shell/JobOutputRelay.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/link/Descriptor.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

// Ceiling for anything that should come.
const auto CEILING = 20s;

// The blocks handed to the output, which takes each only while its gate is
// open.
class Printed {
public:
    WholeLineBuffer::Target target()
    {
        return {[this](std::string_view block) {
                    std::unique_lock lock(mutex_);
                    ++entered_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return open_; });
                    blocks_.emplace_back(block);
                    changed_.notify_all();
                    return true;
                },
                [] { return true; }};
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    // Waits until the output has been handed a block (taken or not).
    bool waitEntered() { return waitFor([this] { return entered_ > 0; }); }

    // Waits until the blocks taken hold `text` at their end.
    bool waitForText(const std::string& text)
    {
        return waitFor([&] { return joinedLocked().ends_with(text); });
    }

    std::vector<std::string> blocks()
    {
        std::lock_guard lock(mutex_);
        return blocks_;
    }

    // All the blocks taken, one after the other.
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return joinedLocked();
    }

private:
    template <typename Done>
    bool waitFor(Done done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::scaled(CEILING), done);
    }

    std::string joinedLocked() const
    {
        std::string text;
        for (const std::string& block : blocks_) {
            text += block;
        }
        return text;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> blocks_;
    int entered_ = 0;
    bool open_ = true;
};

// A job's output pipe: the relay follows the read end, the test writes.
struct JobPipe {
    JobPipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }

    void write(const std::string& text) const
    {
        ASSERT_EQ(::write(writeEnd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    Descriptor readEnd;
    Descriptor writeEnd;
};

std::size_t descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The relay's threads that have not ended yet.
std::size_t relayThreads()
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == JobOutputRelay::kThreadName) {
            ++count;
        }
    }
    return count;
}

// Whether the pipe of this write end has no reader left.
bool noReader(const Descriptor& writeEnd)
{
    pollfd writable{writeEnd.get(), POLLOUT, 0};
    return poll(&writable, 1, 0) == 1 && (writable.revents & POLLERR) != 0;
}

void expectWholeLines(const std::vector<std::string>& blocks)
{
    for (const std::string& block : blocks) {
        EXPECT_TRUE(block.ends_with('\n')) << block;
    }
}

// A relay that prints to `printed` through a whole line buffer, as to
// standard output.
class JobOutputRelayTest : public ::testing::Test {
protected:
    Printed printed;
    WholeLineBuffer buffer{printed.target()};
    std::ostream out{&buffer};
    // Stopped before what it prints to ends.
    JobOutputRelay relay;
};

TEST_F(JobOutputRelayTest, PrintsEachJobsLinesWholeAsTheyComeAndHoldsNothingOnceTheyEnd)
{
    const std::size_t before = descriptors();
    JobPipe first;
    JobPipe second;

    relay.follow(std::move(first.readEnd), out);
    relay.follow(std::move(second.readEnd), out);
    first.write("one\ntw");
    ASSERT_TRUE(printed.waitForText("one\n"));
    EXPECT_EQ(relayThreads(), 1u);
    second.write("A");
    first.write("o\nthr");
    ASSERT_TRUE(printed.waitForText("two\n"));
    second.write("B\n");
    ASSERT_TRUE(printed.waitForText("AB\n"));
    // A last line without its end gets one.
    first.writeEnd.close();
    ASSERT_TRUE(printed.waitForText("thr\n"));
    second.writeEnd.close();

    EXPECT_TRUE(test::eventually([&] { return descriptors() == before && relayThreads() == 0; }, CEILING))
        << "threads and descriptors still held";
    EXPECT_EQ(printed.text(), "one\ntwo\nAB\nthr\n");
    expectWholeLines(printed.blocks());

    // Serves again once another job comes.
    JobPipe third;
    relay.follow(std::move(third.readEnd), out);
    third.write("again\n");
    EXPECT_TRUE(printed.waitForText("again\n"));
}

TEST_F(JobOutputRelayTest, ALineLongerThanTheLongestIsPrintedInPiecesOfThatLength)
{
    JobPipe job;
    relay.follow(std::move(job.readEnd), out);

    const std::size_t longest = JobOutputRelay::kLongestLine;
    const std::string line(2 * longest + 10, 'x');
    // More than the pipe takes at once: written as the relay reads.
    std::size_t written = 0;
    while (written < line.size()) {
        pollfd room{job.writeEnd.get(), POLLOUT, 0};
        ASSERT_EQ(poll(&room, 1, static_cast<int>(test::scaled(CEILING).count())), 1);
        const ssize_t count = ::write(job.writeEnd.get(), line.data() + written, line.size() - written);
        ASSERT_GT(count, 0);
        written += static_cast<std::size_t>(count);
    }
    job.write("\nend\n");
    ASSERT_TRUE(printed.waitForText("end\n"));

    const std::string piece = std::string(longest, 'x') + "\n";
    EXPECT_TRUE(printed.text() == piece + piece + std::string(10, 'x') + "\nend\n")
        << "not in pieces of " << longest << " bytes";
    expectWholeLines(printed.blocks());
}

TEST_F(JobOutputRelayTest, AJobWaitsForAnOutputThatDoesNotKeepUpAndLosesNothing)
{
    JobPipe job;
    relay.follow(std::move(job.readEnd), out);

    printed.close();
    job.write("line 0\n");
    ASSERT_TRUE(printed.waitEntered());
    // The relay waits for the output: the pipe fills and the job would
    // wait too. What the relay took stays what it read before.
    const int capacity = fcntl(job.writeEnd.get(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::string expected = "line 0\n";
    std::size_t buffered = 0;
    int lines = 1;
    while (true) {
        const std::string line = "line " + std::to_string(lines) + "\n";
        const ssize_t count = ::write(job.writeEnd.get(), line.data(), line.size());
        if (count < 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        ASSERT_EQ(count, static_cast<ssize_t>(line.size()));
        expected += line;
        buffered += line.size();
        ++lines;
        ASSERT_LE(buffered, static_cast<std::size_t>(capacity)) << "read on while the output did not take";
    }

    printed.open();
    job.writeEnd.close();
    ASSERT_TRUE(printed.waitForText("line " + std::to_string(lines - 1) + "\n"));
    EXPECT_EQ(printed.text(), expected);
    expectWholeLines(printed.blocks());
}

TEST_F(JobOutputRelayTest, StopPrintsWhatWaitsAndLetsGoOfAJobThatStillHoldsItsOutput)
{
    const std::size_t before = descriptors();
    JobPipe job;
    relay.follow(std::move(job.readEnd), out);
    // The relay is held up printing a first line while the job writes on.
    printed.close();
    job.write("first\n");
    ASSERT_TRUE(printed.waitEntered());
    job.write("written\nbegun");

    auto stopped = std::async(std::launch::async, [this] { relay.stop(); });
    // Once the stop is under way, a job handed over is let go at once.
    ASSERT_TRUE(test::eventually([&] {
        JobPipe late;
        relay.follow(std::move(late.readEnd), out);
        return noReader(late.writeEnd);
    }, CEILING));
    printed.open();
    ASSERT_EQ(stopped.wait_for(test::scaled(CEILING)), std::future_status::ready) << "stop waited for the job";

    EXPECT_EQ(printed.text(), "first\nwritten\nbegun\n");
    expectWholeLines(printed.blocks());
    // The job's next write fails.
    EXPECT_TRUE(noReader(job.writeEnd));
    job.writeEnd.close();
    EXPECT_EQ(descriptors(), before);
    EXPECT_TRUE(test::eventually([] { return relayThreads() == 0; }, CEILING));
}

}  // namespace
