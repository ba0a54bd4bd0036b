#pragma once
// What a log event becomes: text lines and JSON lines, and where they go.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/log_line.hpp"

namespace quillon::logging {

struct ThreadInfo {
    std::string name;  // "main" for the process's main thread, else the thread's own name
    std::uint64_t id;  // 1 for the main thread, then 2, 3, ... in the order threads first log
};

// The calling thread's name and number, fixed at its first call.
const ThreadInfo& current_thread();

struct Event {
    common::TimePoint when;
    common::Level level;
    std::string_view target;
    std::string_view message;
    const ThreadInfo* thread;
    size_t thread_name_width;  // the longest thread name written so far, in characters
};

// "2025-01-31T08:15:02.123456Z  INFO main ThreadId(01) quillon: message\n".
std::string format_text_line(const Event& event, bool colour);
// {"timestamp":..,"level":"INFO","fields":{"message":..},"target":..,"threadName":..,"threadId":"ThreadId(1)"}\n
std::string format_json_line(const Event& event);

// Receives whole lines; each is written in one piece or dropped.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void write_line(std::string_view line) = 0;
};

// Standard output, shared with the commands' output: a line that cannot be
// written there fails the run as their text would.
class StdoutSink final : public LineSink {
public:
    void write_line(std::string_view line) override;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual void write(const Event& event) = 0;
};

class TextWriter final : public Writer {
public:
    TextWriter(std::shared_ptr<LineSink> sink, bool colour) : sink_(std::move(sink)), colour_(colour) {}
    void write(const Event& event) override { sink_->write_line(format_text_line(event, colour_)); }

private:
    std::shared_ptr<LineSink> sink_;
    bool colour_;
};

class JsonWriter final : public Writer {
public:
    explicit JsonWriter(std::shared_ptr<LineSink> sink) : sink_(std::move(sink)) {}
    void write(const Event& event) override { sink_->write_line(format_json_line(event)); }

private:
    std::shared_ptr<LineSink> sink_;
};

}  // namespace quillon::logging
