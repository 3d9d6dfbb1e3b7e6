#pragma once

// Captures what the program logs through the default spdlog logger, so tests
// can assert exact log texts and wait for a log line to appear.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "tests/support/TimeScale.h"

namespace test {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines()
    {
        std::lock_guard<std::mutex> guard(linesLock_);
        return lines_;
    }

    bool waitFor(const std::string& text, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(linesLock_);
        return changed_.wait_for(guard, timeout, [&] { return countLocked(text) > 0; });
    }

    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(linesLock_);
        return countLocked(text);
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(linesLock_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::lock_guard<std::mutex> guard(linesLock_);
        lines_.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
        changed_.notify_all();
    }
    void flush_() override {}

private:
    size_t countLocked(const std::string& text) const
    {
        return static_cast<size_t>(
            std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text == text; }));
    }

    std::mutex linesLock_;
    std::condition_variable changed_;
    std::vector<LogLine> lines_;
};

// Calls `onMessage` with each message's text, on the thread that logs it and
// under no lock of the sink's own: it may hold that thread at a chosen line
// while the other threads go on logging.
class MessageHook : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit MessageHook(std::function<void(std::string_view)> onMessage) : onMessage_(std::move(onMessage)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        onMessage_(std::string_view(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::function<void(std::string_view)> onMessage_;
};

// Makes a logger of `sinks`, at `level`, the default one while it lives.
class DefaultLoggerOf {
public:
    DefaultLoggerOf(spdlog::sinks_init_list sinks, spdlog::level::level_enum level)
        : previous_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("test", sinks);
        logger->set_level(level);
        spdlog::set_default_logger(logger);
    }
    ~DefaultLoggerOf() { spdlog::set_default_logger(previous_); }

    DefaultLoggerOf(const DefaultLoggerOf&) = delete;
    DefaultLoggerOf& operator=(const DefaultLoggerOf&) = delete;

private:
    std::shared_ptr<spdlog::logger> previous_;
};

// Installs a capturing default logger for its lifetime.
class LogCapture {
public:
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace)
        : sink_(std::make_shared<CaptureSink>()), installed_({sink_}, level)
    {
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() { return sink_->lines(); }
    // Number of lines whose text is exactly `text`.
    size_t count(const std::string& text) { return sink_->count(text); }
    bool contains(const std::string& text) { return count(text) > 0; }
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = scaled(std::chrono::seconds(10)))
    {
        return sink_->waitFor(text, timeout);
    }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<CaptureSink> sink_;
    DefaultLoggerOf installed_;
};

}  // namespace test
