#pragma once

#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// Command output reaches standard output in whole lines. Notification blocks
// (written by the link's receive thread) and log records (written by any
// thread) go to standard output on their own, so each of them lands between
// two lines of command output, never inside one: a record logged while a line
// of command output is begun comes before that line.
//
// Each of these writers takes a turn at the output, and a job's lines (which
// may come without end) take theirs only while no other writer waits: a line
// of the program's own, a notification or a record waits at most for the one
// block of a job's lines being written when it comes.

// Told the errno value of each failed write or flush of a C stream. It is
// called under the stream's lock right after the failing call, and the
// stream's error indicator is cleared then, so that each failure is told
// once and with its own reason.
using WriteFailure = std::function<void(int error)>;

// Stream buffer that hands its text on in whole lines only: it holds what is
// written until a write ends with a newline, and then hands on everything held
// in one piece. A line written in several pieces thus goes out whole, and so
// does a text of several lines whose last line a later write ends (a pretty
// JSON document and the line end after it).
//
// A flush (std::flush, the flush of std::endl, pubsync) flushes the target but
// hands on nothing held: a line written in several pieces, a flush among
// them, still goes out whole. A flush, once it returns, has had the target
// take what was handed on before it: a block flushes that first, so that a
// flush while a block is written does not wait for the rest of the block.
// It fails when a flush of the target failed from the one that took that
// text until it returns, whichever writer made it; a flush that comes after
// a failure, with nothing lost since, succeeds.
// pushOutPartialLine() hands on what is held at once, for the few texts that
// must be seen before their line ends: a prompt, a question awaiting its
// answer, a line redrawn in place.
//
// A write or flush of the target that fails fails the stream: overflow(),
// xsputn() and sync() report it as a stream's buffer does. What was held for
// that write is gone, as it would be once written.
//
// Any thread may write. There is no put area: a piece that only adds to the
// line begun is kept under a lock of its own, which no write of the target
// holds, so it never waits for the output; the target is called only by the
// writer whose turn it is.
class WholeLineBuffer : public std::streambuf {
public:
    // When a block gets the target while other writers wait for it.
    enum class Turn {
        AsItComes,     // as any other writer (a notification)
        AfterWaiting,  // after every writer that waits: a job's lines, which may
                       // come without end, never crowd out the program's own
    };

    struct Target {
        std::function<bool(std::string_view)> write;  // one call per piece handed on; false when it failed
        std::function<bool()> flush;                  // false when it failed
    };

    explicit WholeLineBuffer(Target target);
    // Writes to a C stream: one fwrite per piece, fflush to flush. A failure
    // also goes to `onFailure` (see WriteFailure).
    explicit WholeLineBuffer(std::FILE* file, WriteFailure onFailure = {});
    // Hands on what is held, so that nothing written is lost.
    ~WholeLineBuffer() override;

    WholeLineBuffer(const WholeLineBuffer&) = delete;
    WholeLineBuffer& operator=(const WholeLineBuffer&) = delete;

    // Hands on what is held, if anything, then flushes the target. False
    // when the target failed.
    bool pushOutPartialLine();

    // Hands `block` (whole lines of another writer) on in one piece, ahead of
    // the line begun, and flushes the target. False when the target failed.
    bool writeBlock(std::string_view block, Turn turn = Turn::AsItComes);

    // Calls `write`, which writes to where the target writes by a way of its
    // own (a log record), in a turn of its own as any writer that comes
    // (Turn::AsItComes): ahead of the line begun and of a job's next block.
    // What `write` returns.
    bool writeInTurn(const std::function<bool()>& write);

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    // Who calls the target: one writer at a time, and a block that gives way
    // only while no other writer waits. Also tells whether text handed on
    // waits for a flush of the target.
    class Turns {
    public:
        void lock();
        void lockAfterWaiting();
        // For a flush: waits, as a writer that blocks give way to, until the
        // output is free (true: taken) or the writer that holds it has
        // flushed what was handed on before (false: `flushed` gets whether
        // every flush since this call came succeeded; true when nothing
        // waited for one).
        bool lockUnlessFlushed(bool& flushed);
        void unlock();

        // In a turn: text was handed on to the target.
        void handedOn();
        // In a turn: whether text handed on waits for a flush.
        bool flushWaits();
        // In a turn: the target was flushed (`ok`: it took all).
        void flushed(bool ok);

    private:
        std::mutex mutex_;
        std::condition_variable free_;
        bool taken_ = false;
        int waiting_ = 0;             // writers waiting that blocks give way to
        int waitingForFlush_ = 0;     // of them, flushes the next flush of the target lets go
        bool unflushed_ = false;      // text handed on that no flush has taken yet
        std::uint64_t flushes_ = 0;   // of the target, so far
        std::uint64_t failures_ = 0;  // of those flushes
    };

    bool append(std::string_view text);
    // In a turn: hands on the line begun with `text` after it.
    bool handOnHeldAnd(std::string_view text);
    bool flush();
    // In a turn.
    bool flushTarget();

    Target target;
    Turns turns;
    std::mutex heldMutex;
    std::string held;     // written but not handed on yet; never ends with a newline; under heldMutex
    std::string handing;  // the line being handed on, in a turn; keeps held's last storage
};

// Shows at once what was written to `out`, a line begun included: the whole
// line buffer's pushOutPartialLine(), a plain flush for any other stream.
// Either fails `out` when the write fails, as a flush does.
void pushOutPartialLine(std::ostream& out);

// Writes a block of whole lines (one notification) to `out` in one piece from
// any thread, and flushes it: through a WholeLineBuffer's writeBlock(), so
// that the block comes between two lines of that buffer's text; any other
// stream gets one write and a flush. A failure of the whole line buffer's
// target leaves the state of `out` alone, which belongs to the threads that
// write it; the target's own failure report (WriteFailure) tells of it.
// False when the block could not be written.
bool writeWholeBlock(std::ostream& out, std::string_view block,
                     WholeLineBuffer::Turn turn = WholeLineBuffer::Turn::AsItComes);

// Calls `write` in a turn of `out`'s WholeLineBuffer (its writeInTurn()), or
// just calls it for a stream of any other kind. What `write` returns.
bool writeInTurn(std::ostream& out, const std::function<bool()>& write);

// Puts a WholeLineBuffer under `out` for its own lifetime, and ties `in` to
// it so that reading `in` first shows the line begun on `out` (a prompt, or a
// question such as the kit choice, is seen before the program waits for the
// answer). Puts both streams back as they were when it ends. To be built and
// ended while no other thread uses the streams.
class WholeLineOutput {
public:
    WholeLineOutput(std::ostream& out, std::istream& in, WholeLineBuffer::Target target);
    WholeLineOutput(std::ostream& out, std::istream& in, std::FILE* file, WriteFailure onFailure = {});
    ~WholeLineOutput();

    WholeLineOutput(const WholeLineOutput&) = delete;
    WholeLineOutput& operator=(const WholeLineOutput&) = delete;

private:
    // The stream `in` is tied to: flushing it shows the line begun.
    class ShowPartialLine : public std::streambuf {
    public:
        explicit ShowPartialLine(WholeLineBuffer& buffer) : buffer(buffer) {}

    protected:
        int sync() override;

    private:
        WholeLineBuffer& buffer;
    };

    void install();

    WholeLineBuffer buffer;
    ShowPartialLine showPartialLine{buffer};
    std::ostream inputTie{&showPartialLine};
    std::ostream& out;
    std::istream& in;
    std::streambuf* previousBuffer = nullptr;
    std::ostream* previousTie = nullptr;
};

// A logging sink that writes each record of `sink` (which writes to `file`,
// the file under `out`) in a turn of `out`'s output (writeInTurn()) and under
// the C stream's lock: a record, which a coloured sink writes in several
// pieces, then reaches `file` whole, text of other threads comes before or
// after it, and a job's lines give way to it as to a line of the program's
// own. A record or flush that `file` fails to take goes to `onFailure`.
std::shared_ptr<spdlog::sinks::sink> wholeRecordSink(std::shared_ptr<spdlog::sinks::sink> sink, std::ostream& out,
                                                     std::FILE* file, WriteFailure onFailure = {});

// For the program's whole run: std::cout writes standard output in whole
// lines, reading std::cin shows a line begun first, and each record of the
// default logger reaches standard output whole. A failed write of any of them
// goes to reportStandardOutputFailure(). Undone at the program's end (a
// return from main or std::exit), after the line begun has been shown.
// Called once at the start of main, before any other thread runs.
void keepStandardOutputInWholeLines();
