#include "cli/shell/WholeLineOutput.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <utility>

#include "cli/shell/StandardStreams.h"

// ---------------------------------------------------------------------------
// C streams

namespace {

class FileLock {
public:
    explicit FileLock(std::FILE* file) : file(file) { flockfile(file); }
    ~FileLock() { funlockfile(file); }

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::FILE* file;
};

bool failed(int error, const WriteFailure& onFailure)
{
    if (onFailure) {
        onFailure(error);
    }
    return false;
}

// Whether `file` took what the calls just made wrote to it. Called under the
// file's lock right after them, so that errno still holds the reason of a
// failure and no other thread's failure is taken for theirs.
bool tookWrites(std::FILE* file, const WriteFailure& onFailure)
{
    if (!std::ferror(file)) {
        return true;
    }
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(file);
    return failed(error, onFailure);
}

// Writes all of `text` to `fd`.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno != EINTR) {
            return false;
        }
        text.remove_prefix(written < 0 ? 0 : static_cast<std::size_t>(written));
    }
    return true;
}

// What a pipe holds unless told otherwise, and the pages it holds it in.
constexpr std::size_t PIPE_SIZE = 65536;
constexpr std::size_t PIPE_PAGE = 4096;

// Writes `text` to `file`, under the file's lock. A text as large as the
// stream's buffer goes to its descriptor, where it has one, after what the
// buffer holds: the stream would copy a first part into its buffer and write
// that on its own, and keep a last part for a write of its own.
bool writeLocked(std::FILE* file, std::string_view text, const WriteFailure& onFailure)
{
    const std::size_t buffer = __fbufsize(file);
    const int descriptor = fileno(file);
    if (buffer == 0 || text.size() < buffer || descriptor < 0) {
        std::fwrite(text.data(), 1, text.size(), file);
        return tookWrites(file, onFailure);
    }
    std::fflush(file);
    if (!tookWrites(file, onFailure)) {
        return false;
    }
    // A text larger than a pipe holds (a job's line of the longest and its
    // end) cannot all go in before the reader has taken some: its first page
    // goes on its own, for the reader to take while the whole pages after it
    // go in, so that the rest finds room.
    const std::size_t first = text.size() > PIPE_SIZE ? PIPE_PAGE : text.size();
    const std::size_t pages = (text.size() - first) / PIPE_PAGE * PIPE_PAGE;
    const std::string_view pieces[] = {text.substr(0, first), text.substr(first, pages), text.substr(first + pages)};
    for (const std::string_view piece : pieces) {
        if (!writeAll(descriptor, piece)) {
            return failed(errno, onFailure);
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// WholeLineBuffer

WholeLineBuffer::WholeLineBuffer(Target target) : target(std::move(target))
{
}

WholeLineBuffer::WholeLineBuffer(std::FILE* file, WriteFailure onFailure)
    : WholeLineBuffer(Target{[file, onFailure](std::string_view text) {
                                 FileLock lock(file);
                                 return writeLocked(file, text, onFailure);
                             },
                             [file, onFailure] {
                                 FileLock lock(file);
                                 std::fflush(file);
                                 return tookWrites(file, onFailure);
                             }})
{
}

WholeLineBuffer::~WholeLineBuffer()
{
    pushOutPartialLine();
}

void WholeLineBuffer::Turns::lock()
{
    std::unique_lock lock(mutex_);
    ++waiting_;
    free_.wait(lock, [this] { return !taken_; });
    --waiting_;
    taken_ = true;
}

void WholeLineBuffer::Turns::lockAfterWaiting()
{
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !taken_ && waiting_ == 0; });
    taken_ = true;
}

bool WholeLineBuffer::Turns::lockUnlessFlushed(bool& flushed)
{
    std::unique_lock lock(mutex_);
    if (taken_ && unflushed_) {
        // The next flush of the target, whoever makes it, takes what waits.
        // A failure of the flushes from there on is this one's, as a kernel
        // tells each open file of a failed writeback: one that comes later,
        // with nothing lost since, is not told of it.
        const std::uint64_t next = flushes_ + 1;
        const std::uint64_t failures = failures_;
        ++waiting_;
        ++waitingForFlush_;
        free_.wait(lock, [&] { return flushes_ >= next || !taken_; });
        if (flushes_ >= next) {
            flushed = failures_ == failures;
            return false;  // that flush counts this one as waiting no more
        }
        --waiting_;
        --waitingForFlush_;
    } else if (taken_) {
        flushed = true;  // nothing handed on waits for a flush
        return false;
    }
    taken_ = true;
    return true;
}

void WholeLineBuffer::Turns::handedOn()
{
    std::lock_guard lock(mutex_);
    unflushed_ = true;
}

bool WholeLineBuffer::Turns::flushWaits()
{
    std::lock_guard lock(mutex_);
    return unflushed_;
}

void WholeLineBuffer::Turns::flushed(bool ok)
{
    std::lock_guard lock(mutex_);
    unflushed_ = false;
    ++flushes_;
    if (!ok) {
        ++failures_;
    }
    if (waitingForFlush_ > 0) {
        // Flushes waiting for what this one took may go. They wait no more
        // from now on, so that a block that gives way to waiting writers
        // does not wait for them to leave: the holder's unlock wakes it.
        waiting_ -= waitingForFlush_;
        waitingForFlush_ = 0;
        free_.notify_all();
    }
}

void WholeLineBuffer::Turns::unlock()
{
    {
        std::lock_guard lock(mutex_);
        taken_ = false;
    }
    // Both kinds of writer may wait: the one that may go takes it.
    free_.notify_all();
}

bool WholeLineBuffer::pushOutPartialLine()
{
    bool nothingHeld = false;
    {
        std::lock_guard lock(heldMutex);
        nothingHeld = held.empty();
    }
    if (nothingHeld) {
        return flush();
    }
    std::lock_guard lock(turns);
    const bool written = handOnHeldAnd({});
    // Flushed also after a failed write: what the target took before goes out.
    return flushTarget() && written;
}

bool WholeLineBuffer::writeBlock(std::string_view block, Turn turn)
{
    if (turn == Turn::AfterWaiting) {
        turns.lockAfterWaiting();
    } else {
        turns.lock();
    }
    std::lock_guard lock(turns, std::adopt_lock);
    // What was handed on before goes out first: a flush that waits for it,
    // then or while the block is written, waits for no more.
    if (turns.flushWaits()) {
        flushTarget();
    }
    const bool written = target.write(block);
    return flushTarget() && written;
}

bool WholeLineBuffer::writeInTurn(const std::function<bool()>& write)
{
    std::lock_guard lock(turns);
    turns.handedOn();
    return write();
}

WholeLineBuffer::int_type WholeLineBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return append(std::string_view(&c, 1)) ? ch : traits_type::eof();
}

std::streamsize WholeLineBuffer::xsputn(const char* text, std::streamsize count)
{
    return append(std::string_view(text, static_cast<std::size_t>(count))) ? count : 0;
}

int WholeLineBuffer::sync()
{
    return flush() ? 0 : -1;
}

bool WholeLineBuffer::flush()
{
    bool flushed = true;
    if (!turns.lockUnlessFlushed(flushed)) {
        return flushed;
    }
    std::lock_guard lock(turns, std::adopt_lock);
    return flushTarget();
}

bool WholeLineBuffer::flushTarget()
{
    const bool flushed = target.flush();
    turns.flushed(flushed);
    return flushed;
}

bool WholeLineBuffer::append(std::string_view text)
{
    if (text.empty() || text.back() != '\n') {
        std::lock_guard lock(heldMutex);
        held.append(text);
        return true;
    }
    std::lock_guard lock(turns);
    return handOnHeldAnd(text);
}

bool WholeLineBuffer::handOnHeldAnd(std::string_view text)
{
    std::unique_lock lock(heldMutex);
    if (held.empty()) {
        lock.unlock();
        if (text.empty()) {
            return true;
        }
        turns.handedOn();
        return target.write(text);
    }
    turns.handedOn();
    held.append(text);
    // Handed on without the lock, so that a piece written meanwhile need not
    // wait for the target; the storage of each goes on serving the other.
    handing.swap(held);
    lock.unlock();
    const bool written = target.write(handing);
    handing.clear();
    return written;
}

// ---------------------------------------------------------------------------
// Helpers for any stream

void pushOutPartialLine(std::ostream& out)
{
    if (auto* buffer = dynamic_cast<WholeLineBuffer*>(out.rdbuf())) {
        if (!buffer->pushOutPartialLine()) {
            out.setstate(std::ios::badbit);
        }
    } else {
        out.flush();
    }
}

bool writeWholeBlock(std::ostream& out, std::string_view block, WholeLineBuffer::Turn turn)
{
    if (auto* buffer = dynamic_cast<WholeLineBuffer*>(out.rdbuf())) {
        return buffer->writeBlock(block, turn);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.flush();
    return !out.fail();
}

bool writeInTurn(std::ostream& out, const std::function<bool()>& write)
{
    if (auto* buffer = dynamic_cast<WholeLineBuffer*>(out.rdbuf())) {
        return buffer->writeInTurn(write);
    }
    return write();
}

// ---------------------------------------------------------------------------
// WholeLineOutput

WholeLineOutput::WholeLineOutput(std::ostream& out, std::istream& in, WholeLineBuffer::Target target)
    : buffer(std::move(target)), out(out), in(in)
{
    install();
}

WholeLineOutput::WholeLineOutput(std::ostream& out, std::istream& in, std::FILE* file, WriteFailure onFailure)
    : buffer(file, std::move(onFailure)), out(out), in(in)
{
    install();
}

void WholeLineOutput::install()
{
    previousBuffer = out.rdbuf(&buffer);
    previousTie = in.tie(&inputTie);
}

WholeLineOutput::~WholeLineOutput()
{
    in.tie(previousTie);
    out.rdbuf(previousBuffer);
    // The buffer, ended after this, hands on what it holds.
}

int WholeLineOutput::ShowPartialLine::sync()
{
    return buffer.pushOutPartialLine() ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Log records

namespace {

class WholeRecordSink : public spdlog::sinks::sink {
public:
    WholeRecordSink(std::shared_ptr<spdlog::sinks::sink> sink, std::ostream& out, std::FILE* file,
                    WriteFailure onFailure)
        : sink(std::move(sink)), out(out), file(file), onFailure(std::move(onFailure))
    {
    }

    void log(const spdlog::details::log_msg& message) override
    {
        if (sink->should_log(message.level)) {
            writeWhole([this, &message] { sink->log(message); });
        }
    }

    void flush() override
    {
        writeWhole([this] { sink->flush(); });
    }

    void set_pattern(const std::string& pattern) override { sink->set_pattern(pattern); }

    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override
    {
        sink->set_formatter(std::move(formatter));
    }

private:
    template <typename Write>
    void writeWhole(Write write)
    {
        writeInTurn(out, [&] {
            FileLock lock(file);
            write();
            return tookWrites(file, onFailure);
        });
    }

    std::shared_ptr<spdlog::sinks::sink> sink;
    std::ostream& out;
    std::FILE* file;
    WriteFailure onFailure;
};

// Built once, on the first call, and ended with the program's static objects.
class StandardOutputInWholeLines {
public:
    StandardOutputInWholeLines()
    {
        for (auto& sink : spdlog::default_logger()->sinks()) {
            sink = wholeRecordSink(sink, std::cout, stdout, reportStandardOutputFailure);
        }
    }

private:
    WholeLineOutput output{std::cout, std::cin, stdout, reportStandardOutputFailure};
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> wholeRecordSink(std::shared_ptr<spdlog::sinks::sink> sink, std::ostream& out,
                                                     std::FILE* file, WriteFailure onFailure)
{
    return std::make_shared<WholeRecordSink>(std::move(sink), out, file, std::move(onFailure));
}

void keepStandardOutputInWholeLines()
{
    static StandardOutputInWholeLines standardOutput;
}
