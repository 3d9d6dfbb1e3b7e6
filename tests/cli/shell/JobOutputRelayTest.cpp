// What a job left running by a `shell` line writes later: printed in whole
// lines as it comes, never faster than the output takes it, and nothing of
// the job held once it has closed its output or the program ends.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/JobOutputRelay.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/link/Descriptor.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WritingThread.h"

namespace {

using namespace std::chrono_literals;

// Ceiling for anything that should come.
const auto CEILING = 20s;

// The blocks handed to the output, which takes each only while its gate is
// open, and fails each while it is failing.
class Printed {
public:
    WholeLineBuffer::Target target()
    {
        return {[this](std::string_view block) {
                    std::unique_lock lock(mutex_);
                    ++entered_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return open_; });
                    if (failing_) {
                        return false;
                    }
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
    void fail()
    {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }

    // Waits until the output has been handed `count` blocks (taken or not).
    bool waitEntered(int count = 1)
    {
        return waitFor([this, count] { return entered_ >= count; });
    }
    int entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

    // Waits until the output has taken `count` blocks.
    bool waitTaken(std::size_t count)
    {
        return waitFor([this, count] { return blocks_.size() >= count; });
    }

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
    bool failing_ = false;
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

    // Writes all of `text`, more than the pipe holds too, as the relay reads.
    void writeAll(std::string_view text) const
    {
        while (!text.empty()) {
            pollfd room{writeEnd.get(), POLLOUT, 0};
            ASSERT_EQ(poll(&room, 1, static_cast<int>(test::scaled(CEILING).count())), 1);
            const ssize_t count = ::write(writeEnd.get(), text.data(), text.size());
            ASSERT_GT(count, 0);
            text.remove_prefix(static_cast<std::size_t>(count));
        }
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
std::vector<pid_t> relayThreads()
{
    std::vector<pid_t> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == JobOutputRelay::kThreadName) {
            threads.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
        }
    }
    return threads;
}

// Whether the pipe of this write end has no reader left.
bool noReader(const Descriptor& writeEnd)
{
    pollfd writable{writeEnd.get(), POLLOUT, 0};
    return poll(&writable, 1, 0) == 1 && (writable.revents & POLLERR) != 0;
}

// The length of each line of `text`, for a message.
std::vector<std::size_t> lineLengths(std::string_view text)
{
    std::vector<std::size_t> lengths;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lengths.push_back(end);
        text.remove_prefix(end + 1);
    }
    return lengths;
}

// Each block handed to the output holds whole lines, and no more than the
// longest line and its end: a line of the program's own waits at most that.
void expectWholeBlocks(const std::vector<std::string>& blocks)
{
    for (const std::string& block : blocks) {
        EXPECT_TRUE(block.ends_with('\n')) << block;
        EXPECT_LE(block.size(), JobOutputRelay::kLongestLine + 1)
            << "a block of lines " << testing::PrintToString(lineLengths(block));
    }
}

// Hands each log record, as its pattern gives it, on to the output like a
// sink writing standard output.
class RecordsToOutput : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RecordsToOutput(std::function<bool(std::string_view)> write) : write(std::move(write)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t text;
        formatter_->format(message, text);
        write(std::string_view(text.data(), text.size()));
    }
    void flush_() override {}

private:
    std::function<bool(std::string_view)> write;
};

// A relay that prints to `printed` through a whole line buffer, as to
// standard output.
struct RelayedOutput {
    // The output takes what the relay prints, so that the relay's stop
    // does not wait for ever once a step has failed with the output held.
    ~RelayedOutput() { printed.open(); }

    RelayedOutput() { records.set_pattern("%v"); }

    // A job's pipe, which the relay follows.
    JobPipe followedJob()
    {
        JobPipe job;
        relay.follow(std::move(job.readEnd), out);
        return job;
    }

    Printed printed;
    WholeLineBuffer buffer{printed.target()};
    std::ostream out{&buffer};
    // Records of the program's own, logged to the same output.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> recordFile{std::tmpfile(), std::fclose};
    spdlog::logger records{"own records",
                           wholeRecordSink(std::make_shared<RecordsToOutput>(printed.target().write), out,
                                           recordFile.get())};
    // Stopped before what it prints to ends.
    JobOutputRelay relay;
};

class JobOutputRelayTest : public ::testing::Test, protected RelayedOutput {};

TEST_F(JobOutputRelayTest, PrintsEachJobsLinesWholeAsTheyComeAndHoldsNothingOnceTheyEnd)
{
    const std::size_t before = descriptors();
    JobPipe first = followedJob();
    JobPipe second = followedJob();

    first.write("one\ntw");
    ASSERT_TRUE(printed.waitForText("one\n"));
    EXPECT_EQ(relayThreads().size(), 1u);
    second.write("A");
    first.write("o\nthr");
    ASSERT_TRUE(printed.waitForText("two\n"));
    second.write("B\n");
    ASSERT_TRUE(printed.waitForText("AB\n"));
    // A last line without its end gets one.
    first.writeEnd.close();
    ASSERT_TRUE(printed.waitForText("thr\n"));
    second.writeEnd.close();

    EXPECT_TRUE(test::eventually([&] { return descriptors() == before && relayThreads().empty(); }, CEILING))
        << "threads and descriptors still held";
    EXPECT_EQ(printed.text(), "one\ntwo\nAB\nthr\n");
    expectWholeBlocks(printed.blocks());

    // Serves again once another job comes.
    JobPipe third = followedJob();
    third.write("again\n");
    EXPECT_TRUE(printed.waitForText("again\n"));
}

// How a job writes a line, and how it is printed. The relay reads at most
// 64 KiB at a time, so one write may take several reads, wherever its lines
// end.
struct LineCase {
    const char* name;
    std::vector<std::string> writes;  // each read by the relay before the next
    std::string printed;
    std::string ownLineBegun = {};  // the program's own, ended after the job's writes
};

TEST(JobOutputRelayLinesTest, ALineIsPrintedTheSameHoweverTheJobsWritesFall)
{
    const std::size_t longest = JobOutputRelay::kLongestLine;
    const auto x = [](std::size_t count) { return std::string(count, 'x'); };
    const auto y = [](std::size_t count) { return std::string(count, 'y'); };
    const auto z = [](std::size_t count) { return std::string(count, 'z'); };
    const LineCase cases[] = {
        {"a line of the longest, its end in the same write", {z(longest) + "\nNEXT\n"}, z(longest) + "\nNEXT\n"},
        {"a line of the longest, its end in a write of its own", {z(longest), "\nNEXT\n"}, z(longest) + "\nNEXT\n"},
        {"a line of twice the longest", {z(2 * longest) + "\nNEXT\n"}, z(longest) + "\n" + z(longest) + "\nNEXT\n"},
        {"a longer line between two short ones, in one write",
         {"w\n" + z(70000) + "\nw\n"},
         "w\n" + z(longest) + "\n" + z(70000 - longest) + "\nw\n"},
        {"a longer line between two short ones, in two writes",
         {"w\n" + z(66000), z(4000) + "\nw\n"},
         "w\n" + z(longest) + "\n" + z(70000 - longest) + "\nw\n"},
        {"a line of more than twice the longest, its end in a write of its own",
         {z(2 * longest + 10), "\nend\n"},
         z(longest) + "\n" + z(longest) + "\n" + z(10) + "\nend\n"},
        {"a longer line read nearly whole and ended by the next read",
         {"a\n" + x(longest - 1), y(longest - 1) + "\n"},
         "a\n" + x(longest - 1) + "y\n" + y(longest - 2) + "\n"},
        {"a job's line comes ahead of the program's own line begun, not inside it",
         {"job line\n"},
         "job line\nFIFO depth: 64\n",
         "FIFO depth: "},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RelayedOutput relayed;
        relayed.out << c.ownLineBegun;
        JobPipe job = relayed.followedJob();
        // Room for each write in one piece.
        ASSERT_GT(fcntl(job.writeEnd.get(), F_SETPIPE_SZ, 4 * longest), 0);
        for (const std::string& text : c.writes) {
            job.writeAll(text);
            // Read once the pipe holds nothing; either end tells.
            ASSERT_TRUE(test::eventually([&] {
                int count = -1;
                return ioctl(job.writeEnd.get(), FIONREAD, &count) == 0 && count == 0;
            }, CEILING));
        }
        job.writeEnd.close();
        ASSERT_TRUE(test::eventually([] { return relayThreads().empty(); }, CEILING));
        if (!c.ownLineBegun.empty()) {
            relayed.out << "64\n";
        }

        const std::string text = relayed.printed.text();
        EXPECT_TRUE(text == c.printed) << "printed " << text.size() << " bytes in lines of "
                                       << testing::PrintToString(lineLengths(text));
        expectWholeBlocks(relayed.printed.blocks());
    }
}

TEST_F(JobOutputRelayTest, AJobWaitsForAnOutputThatDoesNotKeepUpAndLosesNothing)
{
    JobPipe job = followedJob();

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
    expectWholeBlocks(printed.blocks());
}

// How a writer of the program's own writes its line `line` (ended), from its
// own thread. `begun` is set once all but its end is written: no piece
// before that waits for the output.
struct OwnWriting {
    const char* name;
    void (*write)(RelayedOutput& output, const std::string& line, std::atomic<bool>& begun);
};

TEST_F(JobOutputRelayTest, ALineOfTheProgramsOwnThatWaitsGoesAheadOfTheJobsNextBlock)
{
    const OwnWriting writings[] = {
        {"a whole line",
         [](RelayedOutput& output, const std::string& line, std::atomic<bool>& begun) {
             begun = true;
             output.out << line;
         }},
        {"a line in pieces, ended with std::endl",
         [](RelayedOutput& output, const std::string& line, std::atomic<bool>& begun) {
             const std::string_view text(line.data(), line.size() - 1);
             output.out << text.substr(0, 4) << text.substr(4);
             begun = true;
             output.out << std::endl;
         }},
        {"a log record",
         [](RelayedOutput& output, const std::string& line, std::atomic<bool>& begun) {
             begun = true;
             output.records.warn(std::string_view(line.data(), line.size() - 1));
         }},
    };
    JobPipe job = followedJob();
    std::string expected;
    std::size_t taken = 0;
    for (const OwnWriting& writing : writings) {
        SCOPED_TRACE(writing.name);
        // What holds the output while the job's next block and a line of
        // the program's own wait: a block of the job's, or a line of the
        // program's own with the relay waiting before the other line.
        for (const bool ownLineHolds : {false, true}) {
            for (int round = 0; round < 10; ++round) {
                const std::string tag = std::to_string(round);
                const std::string held = (ownLineHolds ? "own line held " : "job block ") + tag + "\n";
                const std::string next = "job's next block " + tag + "\n";
                const std::string own = "own line " + tag + "\n";
                expected += held + own + next;

                printed.close();
                std::optional<test::WritingThread> holder;
                std::optional<test::WritingThread> waiting;
                std::atomic<bool> begun{false};
                // The writers end, also once a step has failed.
                const std::shared_ptr<void> reopen(nullptr, [&](void*) { printed.open(); });
                if (ownLineHolds) {
                    holder.emplace([this, &held] { out << held; });
                } else {
                    job.write(held);
                }
                ASSERT_TRUE(printed.waitEntered(static_cast<int>(taken) + 1));
                job.write(next);
                if (ownLineHolds) {
                    ASSERT_TRUE(test::eventually([] {
                        const std::vector<pid_t> relay = relayThreads();
                        return relay.size() == 1 && test::waitsForALock(relay[0]);
                    }, CEILING));
                }
                waiting.emplace([&] { writing.write(*this, own, begun); });
                ASSERT_TRUE(test::eventually([&] { return waiting->waiting(); }, CEILING));
                EXPECT_TRUE(begun) << "a piece of the line begun waited for the output";
                EXPECT_EQ(printed.entered(), static_cast<int>(taken) + 1) << "written while the output was held";
                printed.open();
                taken += 3;
                ASSERT_TRUE(printed.waitTaken(taken));
            }
        }
    }
    EXPECT_EQ(printed.text(), expected);
}

TEST_F(JobOutputRelayTest, AJobIsLetGoUnreadOnceTheOutputHasFailed)
{
    const std::size_t before = descriptors();
    JobPipe job = followedJob();
    // The output fails a block while more of the job waits in the pipe.
    printed.close();
    printed.fail();
    job.write("lost\nbegun");
    ASSERT_TRUE(printed.waitEntered());
    job.write("waiting\n");
    printed.open();

    // The pipe closes at the block that failed, unread and with nothing
    // more printed, and the relay lets go while the job still holds it.
    ASSERT_TRUE(test::eventually([&] { return noReader(job.writeEnd); }, CEILING)) << "the job is still read";
    EXPECT_TRUE(test::eventually([] { return relayThreads().empty(); }, CEILING));
    EXPECT_EQ(printed.entered(), 1) << "printed on after the output failed";
    job.writeEnd.close();
    EXPECT_EQ(descriptors(), before);

    // The same on a stream of any other kind.
    std::ostream nowhere(nullptr);
    JobPipe other;
    relay.follow(std::move(other.readEnd), nowhere);
    other.write("lost\n");
    EXPECT_TRUE(test::eventually([&] { return noReader(other.writeEnd); }, CEILING)) << "the job is still read";
    relay.stop();  // before the stream it prints to ends
}

TEST_F(JobOutputRelayTest, StopPrintsWhatWaitsAndLetsGoOfAJobThatStillHoldsItsOutput)
{
    const std::size_t before = descriptors();
    JobPipe job = followedJob();
    // The relay is held up printing a first line while the job writes on.
    printed.close();
    job.write("first\n");
    ASSERT_TRUE(printed.waitEntered());
    job.write("written\nbegun");

    auto stopped = std::async(std::launch::async, [this] { relay.stop(); });
    // Once the stop is under way, a job handed over is let go at once.
    ASSERT_TRUE(test::eventually([&] {
        JobPipe late = followedJob();
        return noReader(late.writeEnd);
    }, CEILING));
    printed.open();
    ASSERT_EQ(stopped.wait_for(test::scaled(CEILING)), std::future_status::ready) << "stop waited for the job";

    EXPECT_EQ(printed.text(), "first\nwritten\nbegun\n");
    expectWholeBlocks(printed.blocks());
    // The job's next write fails.
    EXPECT_TRUE(noReader(job.writeEnd));
    job.writeEnd.close();
    EXPECT_EQ(descriptors(), before);
    EXPECT_TRUE(test::eventually([] { return relayThreads().empty(); }, CEILING));
}

}  // namespace
