#include "cli/shell/WholeLineOutput.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <utility>

// ---------------------------------------------------------------------------
// WholeLineBuffer

WholeLineBuffer::WholeLineBuffer(Target target) : target(std::move(target))
{
}

WholeLineBuffer::WholeLineBuffer(std::FILE* file)
    : WholeLineBuffer(Target{[file](std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); },
                             [file] { std::fflush(file); }})
{
}

WholeLineBuffer::~WholeLineBuffer()
{
    pushOutPartialLine();
}

void WholeLineBuffer::pushOutPartialLine()
{
    std::lock_guard lock(mutex);
    if (!held.empty()) {
        target.write(held);
        held.clear();
    }
    target.flush();
}

void WholeLineBuffer::writeBlock(std::string_view block)
{
    std::lock_guard lock(mutex);
    target.write(block);
    target.flush();
}

WholeLineBuffer::int_type WholeLineBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    std::lock_guard lock(mutex);
    append(std::string_view(&c, 1));
    return ch;
}

std::streamsize WholeLineBuffer::xsputn(const char* text, std::streamsize count)
{
    std::lock_guard lock(mutex);
    append(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
}

int WholeLineBuffer::sync()
{
    std::lock_guard lock(mutex);
    target.flush();
    return 0;
}

void WholeLineBuffer::append(std::string_view text)
{
    const bool endsLine = !text.empty() && text.back() == '\n';
    if (endsLine && held.empty()) {
        target.write(text);
        return;
    }
    held.append(text);
    if (endsLine) {
        target.write(held);
        held.clear();
    }
}

// ---------------------------------------------------------------------------
// Helpers for any stream

void pushOutPartialLine(std::ostream& out)
{
    if (auto* buffer = dynamic_cast<WholeLineBuffer*>(out.rdbuf())) {
        buffer->pushOutPartialLine();
    } else {
        out.flush();
    }
}

void writeWholeBlock(std::ostream& out, std::string_view block)
{
    if (auto* buffer = dynamic_cast<WholeLineBuffer*>(out.rdbuf())) {
        buffer->writeBlock(block);
    } else {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.flush();
    }
}

// ---------------------------------------------------------------------------
// WholeLineOutput

WholeLineOutput::WholeLineOutput(std::ostream& out, std::istream& in, WholeLineBuffer::Target target)
    : buffer(std::move(target)), out(out), in(in)
{
    install();
}

WholeLineOutput::WholeLineOutput(std::ostream& out, std::istream& in, std::FILE* file)
    : buffer(file), out(out), in(in)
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
    buffer.pushOutPartialLine();
    return 0;
}

// ---------------------------------------------------------------------------
// Log records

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

class WholeRecordSink : public spdlog::sinks::sink {
public:
    WholeRecordSink(std::shared_ptr<spdlog::sinks::sink> sink, std::FILE* file) : sink(std::move(sink)), file(file)
    {
    }

    void log(const spdlog::details::log_msg& message) override
    {
        if (sink->should_log(message.level)) {
            FileLock lock(file);
            sink->log(message);
        }
    }

    void flush() override
    {
        FileLock lock(file);
        sink->flush();
    }

    void set_pattern(const std::string& pattern) override { sink->set_pattern(pattern); }

    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override
    {
        sink->set_formatter(std::move(formatter));
    }

private:
    std::shared_ptr<spdlog::sinks::sink> sink;
    std::FILE* file;
};

// Built once, on the first call, and ended with the program's static objects.
class StandardOutputInWholeLines {
public:
    StandardOutputInWholeLines()
    {
        for (auto& sink : spdlog::default_logger()->sinks()) {
            sink = wholeRecordSink(sink, stdout);
        }
    }

private:
    WholeLineOutput output{std::cout, std::cin, stdout};
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> wholeRecordSink(std::shared_ptr<spdlog::sinks::sink> sink, std::FILE* file)
{
    return std::make_shared<WholeRecordSink>(std::move(sink), file);
}

void keepStandardOutputInWholeLines()
{
    static StandardOutputInWholeLines standardOutput;
}
