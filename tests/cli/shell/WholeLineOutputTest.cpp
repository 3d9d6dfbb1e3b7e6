#include "cli/shell/WholeLineOutput.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/HandedOn.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WritingThread.h"
#include "tests/support/WriteRecorder.h"

namespace {

struct Step {
    enum Kind { Text, Char, Flush, Push, Block } kind;
    std::string text;
};

struct PieceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> writes;  // pieces handed on, in order
};

TEST(WholeLineBufferTest, HandsOnWholeLinesInOnePiece)
{
    const std::string block = "*** block ***\nend of block\n";
    const PieceCase cases[] = {
        {"a line written in pieces goes out whole at its newline",
         {{Step::Text, "Temperature: "}, {Step::Text, "25.375"}, {Step::Text, " deg C"}, {Step::Text, "\n"}},
         {"Temperature: 25.375 deg C\n"}},
        {"a flush inside a line does not hand it on",
         {{Step::Text, "DevKit ["}, {Step::Flush, ""}, {Step::Text, "KIT] connected\n"}},
         {"DevKit [KIT] connected\n"}},
        {"a document and the line end after it go out together",
         {{Step::Text, "{\n  \"mode\" : \"Haptic\"\n}"}, {Step::Flush, ""}, {Step::Text, "\n"}},
         {"{\n  \"mode\" : \"Haptic\"\n}\n"}},
        {"a write of several whole lines is one piece", {{Step::Text, "a\nb\nc\n"}}, {"a\nb\nc\n"}},
        {"lines ended one after the other are pieces of their own",
         {{Step::Text, "a\n"}, {Step::Text, "b"}, {Step::Text, "\n"}},
         {"a\n", "b\n"}},
        {"characters put one by one", {{Step::Char, "o"}, {Step::Char, "k"}, {Step::Char, "\n"}}, {"ok\n"}},
        {"a block goes out ahead of the line begun",
         {{Step::Text, "FIFO depth: "}, {Step::Block, block}, {Step::Text, "64\n"}},
         {block, "FIFO depth: 64\n"}},
        {"a prompt pushed out is followed by the block",
         {{Step::Text, "> "}, {Step::Push, ""}, {Step::Block, block}},
         {"> ", block}},
        {"a line redrawn in place is seen at each push",
         {{Step::Text, "\r[==  ]"}, {Step::Push, ""}, {Step::Text, "\r[====]"}, {Step::Push, ""}, {Step::Text, "\n"}},
         {"\r[==  ]", "\r[====]", "\n"}},
        {"a push with nothing held hands nothing on", {{Step::Text, "a\n"}, {Step::Push, ""}}, {"a\n"}},
        {"nothing held, nothing handed on", {{Step::Text, "held"}, {Step::Flush, ""}}, {}},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Handed handed;
        WholeLineBuffer buffer(handed.target());
        std::ostream out(&buffer);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Text:
                out << step.text;
                break;
            case Step::Char:
                out.put(step.text[0]);
                break;
            case Step::Flush:
                out << std::flush;
                break;
            case Step::Push:
                pushOutPartialLine(out);
                break;
            case Step::Block:
                writeWholeBlock(out, step.text);
                break;
            }
        }
        EXPECT_EQ(handed.writes, c.writes);
        EXPECT_TRUE(out.good());
    }
}

TEST(WholeLineBufferTest, FlushFlushesTheTargetAndKeepsTheLineBegun)
{
    Handed handed;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);

    out << "Current mode: [" << std::flush;
    EXPECT_TRUE(handed.writes.empty());
    EXPECT_EQ(handed.flushes, 1);

    out << "Haptic]" << std::endl;
    EXPECT_EQ(handed.writes, std::vector<std::string>{"Current mode: [Haptic]\n"});
    EXPECT_EQ(handed.flushes, 2);

    out << "> ";
    pushOutPartialLine(out);
    EXPECT_EQ(handed.writes.back(), "> ");
    EXPECT_EQ(handed.flushes, 3);

    // With nothing waiting to be flushed, a block is flushed once, after it.
    writeWholeBlock(out, "*** block ***\n");
    EXPECT_EQ(handed.flushes, 4);
}

// The target's calls ("write: <text>" and "flush"), each of which goes
// through only once the test lets that many go. The first `failingFlushes`
// flushes fail.
class GatedTarget {
public:
    WholeLineBuffer::Target target()
    {
        return {[this](std::string_view text) { return pass("write: " + std::string(text)); },
                [this] {
                    pass("flush");
                    // The buffer calls its target one call at a time.
                    return failingFlushes-- <= 0;
                }};
    }

    int failingFlushes = 0;

    // Lets the first `count` calls go through.
    void let(std::size_t count)
    {
        std::lock_guard lock(mutex);
        let_ = count;
        changed.notify_all();
    }

    // Waits until `count` calls have come.
    bool waitCalled(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, test::scaled(std::chrono::seconds(20)), [&] { return calls_.size() >= count; });
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex);
        return calls_;
    }

private:
    bool pass(std::string call)
    {
        std::unique_lock lock(mutex);
        calls_.push_back(std::move(call));
        const std::size_t mine = calls_.size();
        changed.notify_all();
        changed.wait(lock, [&] { return mine <= let_; });
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls_;
    std::size_t let_ = 0;
};

// A flush while a job's block holds the output waits only for the lines
// written before to go out, which the block sees to before itself, and a
// piece of a line begun waits for nothing.
TEST(WholeLineBufferTest, AFlushWhileABlockIsWrittenWaitsOnlyForWhatCameBeforeIt)
{
    const std::string line = "Current mode: [Haptic]\n";
    const std::string block = "*** job block ***\n";
    struct FlushCase {
        const char* name;
        // Before the block; `target` is the buffer's.
        void (*writeLine)(std::ostream& out, const WholeLineBuffer::Target& target, const std::string& line);
        void (*flush)(std::ostream& out);
    };
    const FlushCase flushes[] = {
        {"a line in pieces, then a line begun and std::flush",
         [](std::ostream& out, const WholeLineBuffer::Target&, const std::string& line) {
             out << line.substr(0, 8) << line.substr(8);
         },
         [](std::ostream& out) { out << "FIFO depth: " << std::flush; }},
        {"a whole line, then a push with nothing held",
         [](std::ostream& out, const WholeLineBuffer::Target&, const std::string& line) { out << line; },
         [](std::ostream& out) { pushOutPartialLine(out); }},
        {"a record, then std::flush",
         [](std::ostream& out, const WholeLineBuffer::Target& target, const std::string& line) {
             writeInTurn(out, [&] { return target.write(line); });
         },
         [](std::ostream& out) { out << std::flush; }},
    };
    // Whether the flush comes while the block flushes the line before it,
    // or while the block itself is written.
    for (const bool whileBlockWritten : {false, true}) {
        for (const FlushCase& c : flushes) {
            SCOPED_TRACE(std::string(c.name) + (whileBlockWritten ? ", while the block is written" : ""));
            GatedTarget gated;
            WholeLineBuffer buffer(gated.target());
            std::ostream out(&buffer);
            gated.let(1);
            c.writeLine(out, gated.target(), line);

            std::optional<test::WritingThread> blockWriter;
            std::optional<test::WritingThread> flusher;
            // The writers end, also once a step has failed.
            const std::shared_ptr<void> letAll(nullptr, [&](void*) { gated.let(100); });
            blockWriter.emplace([&] { buffer.writeBlock(block, WholeLineBuffer::Turn::AfterWaiting); });
            ASSERT_TRUE(gated.waitCalled(2));
            if (whileBlockWritten) {
                gated.let(2);
                ASSERT_TRUE(gated.waitCalled(3));
            }
            flusher.emplace([&out, &c] { c.flush(out); });
            if (!whileBlockWritten) {
                ASSERT_TRUE(test::eventually([&] { return flusher->waiting(); }, std::chrono::seconds(20)));
                gated.let(2);
                ASSERT_TRUE(gated.waitCalled(3));
            }
            EXPECT_TRUE(flusher->returns(std::chrono::seconds(20))) << "waited for the block";
            EXPECT_EQ(gated.calls(), (std::vector<std::string>{"write: " + line, "flush", "write: " + block}));
            gated.let(100);
            blockWriter.reset();
            EXPECT_EQ(gated.calls().back(), "flush");
            EXPECT_TRUE(out.good());
        }
    }
}

// A flush that waits for the line before it to go out fails when the flush
// that took that line fails, however its writer goes on; a later flush, with
// nothing lost since it came, succeeds. A job's block that waits for the
// output meanwhile gets it once the flush has gone.
TEST(WholeLineBufferTest, AFlushCoveredByAFailedFlushFails)
{
    struct CoverCase {
        const char* name;
        // On a thread of its own; its first call, a flush, takes the line and fails.
        void (*takeLine)(WholeLineBuffer& buffer);
        bool heldAfterItsFlush;  // its calls after that flush wait until the covered flush has returned
    };
    const auto jobBlock = [](WholeLineBuffer& buffer) {
        buffer.writeBlock("*** job block ***\n", WholeLineBuffer::Turn::AfterWaiting);
    };
    const CoverCase cases[] = {
        {"another thread's flush, which gives up the output at once",
         [](WholeLineBuffer& buffer) { EXPECT_EQ(buffer.pubsync(), -1); }, false},
        {"a job's block, held after its first flush", jobBlock, true},
        {"a job's block, whose last flush succeeds", jobBlock, false},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        GatedTarget gated;
        gated.failingFlushes = 1;
        WholeLineBuffer buffer(gated.target());
        std::ostream out(&buffer);
        gated.let(1);
        out << "Current mode: [Haptic]\n";

        std::optional<test::WritingThread> taker;
        std::optional<test::WritingThread> flusher;
        std::optional<test::WritingThread> nextBlock;
        std::optional<test::WritingThread> laterFlusher;
        int later = -1;
        // The writers end, also once a step has failed.
        const std::shared_ptr<void> letAll(nullptr, [&](void*) { gated.let(100); });
        taker.emplace([&buffer, &c] { c.takeLine(buffer); });
        ASSERT_TRUE(gated.waitCalled(2));
        flusher.emplace([&out] { out << std::flush; });
        ASSERT_TRUE(test::eventually([&] { return flusher->waiting(); }, std::chrono::seconds(20)));
        nextBlock.emplace([&buffer] { buffer.writeBlock("*** next block ***\n", WholeLineBuffer::Turn::AfterWaiting); });
        ASSERT_TRUE(test::eventually([&] { return nextBlock->waiting(); }, std::chrono::seconds(20)));

        gated.let(c.heldAfterItsFlush ? 2 : 100);
        ASSERT_TRUE(flusher->returns(std::chrono::seconds(20))) << "waited for more than the line before it";
        EXPECT_TRUE(out.bad());
        laterFlusher.emplace([&] { later = buffer.pubsync(); });
        ASSERT_TRUE(laterFlusher->returns(std::chrono::seconds(20))) << "waited for more than the line before it";
        EXPECT_EQ(later, 0);

        gated.let(100);
        EXPECT_TRUE(nextBlock->returns(std::chrono::seconds(20))) << "the next block was never woken";
    }
}

// A flush that waits while a line is handed on, with no flush after it,
// flushes that line itself once the output is free; a job's block waiting
// for the output goes after it, and so does a block that comes later.
TEST(WholeLineBufferTest, AFlushThatWaitedForALineNoOneFlushedFlushesItItself)
{
    GatedTarget gated;
    WholeLineBuffer buffer(gated.target());
    std::ostream out(&buffer);
    std::optional<test::WritingThread> writer;
    std::optional<test::WritingThread> flusher;
    std::optional<test::WritingThread> block;
    std::optional<test::WritingThread> laterBlock;
    int flushed = -1;
    // The writers end, also once a step has failed.
    const std::shared_ptr<void> letAll(nullptr, [&](void*) { gated.let(100); });
    writer.emplace([&out] { out << "Current mode: [Haptic]\n"; });
    ASSERT_TRUE(gated.waitCalled(1));
    flusher.emplace([&] { flushed = buffer.pubsync(); });
    ASSERT_TRUE(test::eventually([&] { return flusher->waiting(); }, std::chrono::seconds(20)));
    block.emplace([&buffer] { buffer.writeBlock("*** job block ***\n", WholeLineBuffer::Turn::AfterWaiting); });
    ASSERT_TRUE(test::eventually([&] { return block->waiting(); }, std::chrono::seconds(20)));

    gated.let(100);
    ASSERT_TRUE(flusher->returns(std::chrono::seconds(20)));
    EXPECT_EQ(flushed, 0);
    ASSERT_TRUE(block->returns(std::chrono::seconds(20))) << "the block was never woken";
    EXPECT_EQ(gated.calls(), (std::vector<std::string>{"write: Current mode: [Haptic]\n", "flush",
                                                       "write: *** job block ***\n", "flush"}));
    laterBlock.emplace([&buffer] { buffer.writeBlock("*** later block ***\n", WholeLineBuffer::Turn::AfterWaiting); });
    EXPECT_TRUE(laterBlock->returns(std::chrono::seconds(20))) << "waits for a writer that is gone";
    EXPECT_TRUE(out.good());
}

TEST(WholeLineBufferTest, TheLineBegunIsHandedOnAtTheEnd)
{
    Handed handed;
    {
        WholeLineBuffer buffer(handed.target());
        std::ostream out(&buffer);
        out << "done\nlast words";
        EXPECT_EQ(handed.writes, std::vector<std::string>{});
    }
    EXPECT_EQ(handed.writes, std::vector<std::string>{"done\nlast words"});
    EXPECT_GE(handed.flushes, 1);
}

TEST(WholeLineBufferTest, OtherStreamsWriteAndFlushAsBefore)
{
    WriteRecorder recorder;
    std::ostream out(&recorder);
    out << "> ";
    pushOutPartialLine(out);
    writeWholeBlock(out, "*** block ***\n");
    EXPECT_EQ(recorder.writes, (std::vector<std::string>{"> ", "*** block ***\n"}));
    EXPECT_EQ(recorder.flushes, 2);

    std::ostringstream text;
    text << "partial";
    pushOutPartialLine(text);
    writeWholeBlock(text, "\nblock\n");
    EXPECT_EQ(text.str(), "partial\nblock\n");
}

TEST(WholeLineBufferTest, AFailedWriteOrFlushFailsTheStream)
{
    struct FailureCase {
        const char* name;
        std::function<void(std::ostream&)> write;
        bool fails;
    };
    const FailureCase cases[] = {
        {"a whole line", [](std::ostream& out) { out << "Current mode: [Haptic]\n"; }, true},
        {"a line ended by one character", [](std::ostream& out) { out << "FIFO depth: 64" << '\n'; }, true},
        {"a line ended by a later write", [](std::ostream& out) { out << "FIFO depth: " << 64 << "\n"; }, true},
        {"a flush", [](std::ostream& out) { out << std::flush; }, true},
        {"a line begun, held back", [](std::ostream& out) { out << "Temperature: "; }, false},
        {"a prompt pushed out", [](std::ostream& out) { pushOutPartialLine(out << "> "); }, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Handed handed;
        handed.failing = true;
        WholeLineBuffer buffer(handed.target());
        std::ostream out(&buffer);
        c.write(out);
        EXPECT_EQ(out.bad(), c.fails);
    }

    // A block of another thread leaves the stream alone, but the buffer tells.
    Handed handed;
    handed.failing = true;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);
    writeWholeBlock(out, "*** block ***\n");
    EXPECT_TRUE(out.good());
    EXPECT_FALSE(buffer.writeBlock("*** block ***\n"));
    EXPECT_FALSE(buffer.pushOutPartialLine());
}

TEST(WholeLineBufferTest, TextOfAFailedWriteIsNotWrittenAgain)
{
    Handed handed;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);
    out << "lost ";
    handed.failing = true;
    out << "line\n";
    EXPECT_TRUE(out.bad());

    handed.failing = false;
    out.clear();
    out << "next line\n";
    EXPECT_TRUE(out.good());
    EXPECT_EQ(handed.writes, std::vector<std::string>{"next line\n"});
}

TEST(WholeLineBufferTest, AFileTakesATextLargerThanItsStreamsBufferAfterTheLinesTheStreamHolds)
{
    struct Writer {
        const char* name;
        void (*write)(WholeLineBuffer& buffer, std::ostream& out, const std::string& text);
    };
    const Writer writers[] = {
        {"a job's block",
         [](WholeLineBuffer& buffer, std::ostream&, const std::string& text) {
             EXPECT_TRUE(buffer.writeBlock(text));
         }},
        // Nothing flushes the short line ahead of it but the write itself.
        {"a line of the program's own",
         [](WholeLineBuffer&, std::ostream& out, const std::string& text) {
             out << text;
             EXPECT_TRUE(out.good());
         }},
    };
    // A text of the largest a pipe holds, and one larger than that, which
    // goes out in pieces.
    for (const Writer& writer : writers) {
        for (const std::size_t size : {std::size_t{65536}, std::size_t{70001}}) {
            SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(size) + " bytes");
            std::string large;
            for (int line = 0; large.size() < size; ++line) {
                large += std::to_string(line) + "\n";
            }
            large.resize(size - 1);
            large += '\n';
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            {
                WholeLineBuffer buffer(file);
                std::ostream out(&buffer);
                out << "FIFO depth: 64\n";
                struct stat written {};
                ASSERT_EQ(fstat(fileno(file), &written), 0);
                EXPECT_EQ(written.st_size, 0) << "a short line is kept in the stream's buffer";
                writer.write(buffer, out, large);
                out << "FIFO depth: 32\n";
            }
            std::rewind(file);
            std::string text(large.size() + 64, '\0');
            text.resize(std::fread(text.data(), 1, text.size(), file));
            std::fclose(file);
            EXPECT_TRUE(text == "FIFO depth: 64\n" + large + "FIFO depth: 32\n") << text.substr(0, 64);
        }
    }
}

// /dev/full takes no byte: each write fails with ENOSPC.
class FullFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = std::fopen("/dev/full", "w");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override { std::fclose(file); }

    std::FILE* file = nullptr;
    std::vector<int> failures;
    WriteFailure onFailure = [this](int error) { failures.push_back(error); };
};

TEST_F(FullFile, AFileThatTakesNothingFailsTheStreamAndTellsWhy)
{
    WholeLineBuffer buffer(file, onFailure);
    std::ostream out(&buffer);
    // A line the C stream keeps in its buffer fails at the flush.
    out << "Current mode: [Haptic]" << std::endl;
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(failures, std::vector<int>{ENOSPC});

    // A line longer than that buffer fails at its write.
    out.clear();
    failures.clear();
    out << std::string(BUFSIZ * 4, '#') << '\n';
    EXPECT_TRUE(out.bad());
    EXPECT_FALSE(failures.empty());
    EXPECT_EQ(failures.front(), ENOSPC);
}

TEST(WholeLineBufferTest, EachFailureOfAFileIsToldOnceAndTheFileCanRecover)
{
    // A file of 16 bytes, written through at once: a longer line fails.
    char memory[16];
    std::FILE* file = fmemopen(memory, sizeof memory, "w");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::vector<int> failures;
    {
        WholeLineBuffer buffer(file, [&failures](int error) { failures.push_back(error); });
        std::ostream out(&buffer);
        out << std::string(2 * sizeof memory, '#') << '\n';
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(failures.size(), 1u);

        std::fseek(file, 0, SEEK_SET);  // which, unlike rewind(), keeps the error indicator
        out.clear();
        out << "FIFO depth: 64" << std::endl;
        EXPECT_TRUE(out.good());
        EXPECT_EQ(failures.size(), 1u);
    }
    std::fclose(file);
    EXPECT_EQ(std::string(memory, 15), "FIFO depth: 64\n");
}

// Writes from the command thread, blocks from a receive thread and flushes
// from a third thread (as reading standard input flushes standard output):
// the pieces handed on are whole lines, and each writer's lines keep their
// order. Run under ThreadSanitizer as well.
TEST(WholeLineBufferTest, WritersOnSeveralThreadsKeepTheirLinesWhole)
{
    constexpr int LINES = 2000;
    Handed handed;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);

    std::thread receiver([&] {
        for (int i = 0; i < LINES; ++i) {
            writeWholeBlock(out, "*** block " + std::to_string(i) + " ***\nend of block\n");
        }
    });
    std::thread flusher([&] {
        for (int i = 0; i < LINES; ++i) {
            buffer.pubsync();
        }
    });
    for (int i = 0; i < LINES; ++i) {
        out << "line " << i << std::flush << " of the command";
        // The line end comes as text (xsputn) and as one character (overflow).
        if (i % 2 == 0) {
            out << "\n";
        } else {
            out.put('\n');
        }
    }
    receiver.join();
    flusher.join();

    int nextLine = 0;
    int nextBlock = 0;
    for (const std::string& piece : handed.writes) {
        ASSERT_FALSE(piece.empty());
        ASSERT_EQ(piece.back(), '\n') << piece;
        if (piece.rfind("line ", 0) == 0) {
            ASSERT_EQ(piece, "line " + std::to_string(nextLine++) + " of the command\n");
        } else {
            ASSERT_EQ(piece, "*** block " + std::to_string(nextBlock++) + " ***\nend of block\n");
        }
    }
    EXPECT_EQ(nextLine, LINES);
    EXPECT_EQ(nextBlock, LINES);
}

// Standard input that notes how much had been handed on when it was first read.
class AnswerSource : public std::streambuf {
public:
    AnswerSource(std::string answer, const Handed& handed) : answer(std::move(answer)), handed(handed) {}

    std::vector<std::string> handedWhenRead;

protected:
    int_type underflow() override
    {
        if (!read) {
            read = true;
            handedWhenRead = handed.writes;
            setg(answer.data(), answer.data(), answer.data() + answer.size());
            return traits_type::to_int_type(answer[0]);
        }
        return traits_type::eof();
    }

private:
    std::string answer;
    const Handed& handed;
    bool read = false;
};

TEST(WholeLineOutputTest, AQuestionIsShownBeforeTheAnswerIsRead)
{
    Handed handed;
    std::ostringstream out;
    AnswerSource source("1\n", handed);
    std::istream in(&source);
    std::ostream previousTie(nullptr);
    in.tie(&previousTie);
    {
        WholeLineOutput output(out, in, handed.target());
        out << "Choose a DevKit by the value of its <Index>: " << std::flush;
        EXPECT_TRUE(handed.writes.empty());
        std::string answer;
        std::getline(in, answer);
        EXPECT_EQ(answer, "1");
        EXPECT_EQ(source.handedWhenRead, std::vector<std::string>{"Choose a DevKit by the value of its <Index>: "});
        out << "after\n";
    }
    EXPECT_EQ(handed.writes.back(), "after\n");
    // Both streams are as they were.
    EXPECT_EQ(in.tie(), &previousTie);
    out << "plain";
    EXPECT_EQ(out.str(), "plain");
}

// Notes, while a record is written, whether another thread could take the file's lock.
class LockProbeSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LockProbeSink(std::FILE* file) : file(file) {}

    std::vector<std::string> records;
    std::vector<bool> lockedWhileWritten;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        records.emplace_back(message.payload.begin(), message.payload.end());
        bool locked = false;
        std::thread([&] {
            locked = ftrylockfile(file) != 0;
            if (!locked) {
                funlockfile(file);
            }
        }).join();
        lockedWhileWritten.push_back(locked);
    }
    void flush_() override {}

private:
    std::FILE* file;
};

TEST(WholeRecordSinkTest, EachRecordIsWrittenUnderTheLockOfItsFile)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto probe = std::make_shared<LockProbeSink>(file);
    probe->set_level(spdlog::level::info);
    std::ostream out(nullptr);  // no whole line buffer: the file's lock alone
    spdlog::logger logger("whole-records", wholeRecordSink(probe, out, file));
    logger.set_level(spdlog::level::trace);

    logger.debug("below the sink's level");
    logger.warn("DevKit disconnected unexpectedly");
    logger.flush();

    EXPECT_EQ(probe->records, std::vector<std::string>{"DevKit disconnected unexpectedly"});
    EXPECT_EQ(probe->lockedWhileWritten, std::vector<bool>{true});
    std::fclose(file);
}

TEST_F(FullFile, ARecordTheFileDoesNotTakeIsToldWithItsReason)
{
    // The kind of sink the default logger writes standard output with.
    auto console = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
        file, spdlog::color_mode::never);
    WholeLineBuffer buffer(file, onFailure);
    std::ostream out(&buffer);
    spdlog::logger logger("full-file", wholeRecordSink(console, out, file, onFailure));

    logger.warn("DevKit disconnected unexpectedly");
    EXPECT_EQ(failures, std::vector<int>{ENOSPC});
}

}  // namespace
