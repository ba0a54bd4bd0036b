/*
 * Checks the exact text and JSON lines that a log event turns into. An event given to the
 * Subscriber passes its filter, takes its time from a fixed clock and goes to the writers in turn,
 * each of which hands one finished line to a MemorySink. Tests then look at the stored lines by
 * index, so the order of the writers matters. The expected lines call the test's own thread `main`
 * with number 1, so the tests must run on the main thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "lib/logging/subscriber.hpp"

using namespace quillon::logging;
using namespace std::chrono;
using common::Level;

namespace {

// The nanoseconds end in 789 on purpose: the expected `.123456` shows that the fraction is cut to
// microseconds, as rounding would give `.123457`.
const common::TimePoint kWhen =
    sys_days{year{2025} / 1 / 31} + hours{8} + minutes{15} + seconds{2} + nanoseconds{123456789};

// The lock covers writes from several threads. Tests read `lines` without it, which is sound only
// once any worker has been joined.
struct MemorySink : LineSink {
    std::mutex lock;
    std::vector<std::string> lines;
    void write_line(std::string_view line) override {
        std::lock_guard guard(lock);
        // Stores a copy, because the view need not outlive the call.
        lines.emplace_back(line);
    }
};

struct Fixture {
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
    std::unique_ptr<Subscriber> subscriber;

    // The strict parse result is dereferenced unchecked, so `directives` must be a valid list.
    Fixture(std::string directives, bool text, bool json, bool colour = false) {
        std::vector<std::unique_ptr<Writer>> writers;
        // Text goes in before JSON, so with both on each event adds its text line at an even index
        // and its JSON line right after it.
        if (text) writers.push_back(std::make_unique<TextWriter>(sink, colour));
        if (json) writers.push_back(std::make_unique<JsonWriter>(sink));
        subscriber =
            std::make_unique<Subscriber>(*Filter::parse_strict(directives), std::move(writers), [] { return kWhen; });
    }
};

}  // namespace

// Level names are padded on the left to five characters, hence the two blanks before INFO and
// WARN.
TEST(LoggingFormat, TextLine) {
    Fixture f("info", true, false);
    f.subscriber->event(Level::Info, "quillon::lib::logging", "Logging system initialized with level: info");
    f.subscriber->event(Level::Warn, "quillon", "careful");
    f.subscriber->event(Level::Debug, "quillon", "filtered out");
    ASSERT_EQ(f.sink->lines.size(), 2u);
    EXPECT_EQ(f.sink->lines[0],
              "2025-01-31T08:15:02.123456Z  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized "
              "with level: info\n");
    EXPECT_EQ(f.sink->lines[1], "2025-01-31T08:15:02.123456Z  WARN main ThreadId(01) quillon: careful\n");
}

// Time, target and the colon after it are dimmed (code 2) and ERROR is red (31). Each piece is
// reset on its own, so thread name, number and message stay plain.
TEST(LoggingFormat, ColourTouchesTimeLevelAndTargetOnly) {
    Fixture f("info", true, false, true);
    f.subscriber->event(Level::Error, "quillon", "broken");
    ASSERT_EQ(f.sink->lines.size(), 1u);
    EXPECT_EQ(f.sink->lines[0],
              "\x1b[2m2025-01-31T08:15:02.123456Z\x1b[0m \x1b[31mERROR\x1b[0m main ThreadId(01) "
              "\x1b[2mquillon\x1b[0m\x1b[2m:\x1b[0m broken\n");
}

// JSON escapes the quote, newline, tab and control character, so the event stays on one physical
// line. The text line is compared only up to the start of the message.
TEST(LoggingFormat, JsonLineFollowsTextLineWithKeysInOrder) {
    Fixture f("info", true, true);
    f.subscriber->event(Level::Info, "quillon", "say \"hi\"\n\tand \x01 bye");
    ASSERT_EQ(f.sink->lines.size(), 2u);
    EXPECT_TRUE(f.sink->lines[0].starts_with("2025-01-31T08:15:02.123456Z  INFO main ThreadId(01) quillon: say"));
    EXPECT_EQ(f.sink->lines[1],
              "{\"timestamp\":\"2025-01-31T08:15:02.123456Z\",\"level\":\"INFO\",\"fields\":{\"message\":"
              "\"say \\\"hi\\\"\\n\\tand \\u0001 bye\"},\"target\":\"quillon\",\"threadName\":\"main\","
              "\"threadId\":\"ThreadId(1)\"}\n");
}

// The five-character padding belongs to the text format; in JSON the level is `INFO`, without a
// leading blank.
TEST(LoggingFormat, JsonLevelNamesAreNotWidened) {
    Fixture f("trace", false, true);
    for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
        f.subscriber->event(level, "t", "m");
    }
    std::vector<std::string> levels;
    for (const auto& line : f.sink->lines) levels.push_back(nlohmann::json::parse(line)["level"]);
    EXPECT_EQ(levels, (std::vector<std::string>{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"}));
}

TEST(LoggingFormat, JsonReplacesInvalidUtf8) {
    Fixture f("info", false, true);
    // The byte 0xff can't occur in UTF-8. It must come out as U+FFFD, the bytes EF BF BD, or the
    // parse below would throw.
    f.subscriber->event(Level::Info, "quillon", "Unknown command: \xff");
    ASSERT_EQ(f.sink->lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(f.sink->lines[0])["fields"]["message"], "Unknown command: \xEF\xBF\xBD");
}

// The name column widens when a longer name turns up and stays wide. `worker-thread` has 13
// characters, so `main` gets nine blanks of padding afterwards, while the line written before the
// worker ran has none.
TEST(LoggingFormat, ThreadNamesAlignToTheLongestSoFar) {
    Fixture f("info", true, true);
    f.subscriber->event(Level::Info, "quillon", "before");
    std::uint64_t worker_id = 0;
    std::thread worker([&] {
        ::pthread_setname_np(::pthread_self(), "worker-thread");
        // Written by the worker and read after the join, so it needs no lock.
        worker_id = current_thread().id;
        f.subscriber->event(Level::Info, "quillon", "from worker");
    });
    worker.join();
    f.subscriber->event(Level::Info, "quillon", "after");
    // Three events through two writers: text at 0, 2 and 4, JSON at 1, 3 and 5.
    ASSERT_EQ(f.sink->lines.size(), 6u);
    // Only a lower bound is certain for the worker's number, so the expected text is built from
    // the actual value.
    ASSERT_GE(worker_id, 2u);
    char worker_part[64];
    std::snprintf(worker_part, sizeof worker_part, " worker-thread ThreadId(%02llu) quillon:",
                  static_cast<unsigned long long>(worker_id));
    EXPECT_NE(f.sink->lines[0].find(" INFO main ThreadId(01) quillon: before"), std::string::npos);
    EXPECT_NE(f.sink->lines[2].find(worker_part), std::string::npos) << f.sink->lines[2];
    EXPECT_NE(f.sink->lines[4].find(" INFO          main ThreadId(01) quillon: after"), std::string::npos)
        << f.sink->lines[4];
    auto json = nlohmann::json::parse(f.sink->lines[3]);
    EXPECT_EQ(json["threadName"], "worker-thread");
    // JSON prints the number unpadded, where the text line has at least two digits.
    EXPECT_EQ(json["threadId"], "ThreadId(" + std::to_string(worker_id) + ")");
    // The number stays with the thread.
    EXPECT_EQ(current_thread().id, 1u);
}

// Two digits are a minimum width: 7 becomes 07, and 123 is not cut.
TEST(LoggingFormat, ThreadIdsPadToTwoDigitsOnly) {
    ThreadInfo thread{"t", 123};
    Event event{kWhen, Level::Info, "x", "m", &thread, 1};
    EXPECT_EQ(format_text_line(event, false), "2025-01-31T08:15:02.123456Z  INFO t ThreadId(123) x: m\n");
    // The event holds a pointer to `thread`, so this change shows in the next formatting without
    // rebuilding the event.
    thread.id = 7;
    EXPECT_EQ(format_text_line(event, false), "2025-01-31T08:15:02.123456Z  INFO t ThreadId(07) x: m\n");
}

// The first sink is shared by a text and a JSON writer and so gets two lines for the error; the
// second gets only the text one. The warning is stopped by the filter before it reaches a writer.
TEST(LoggingFormat, EveryWriterGetsEveryEventInOrder) {
    auto first = std::make_shared<MemorySink>();
    auto second = std::make_shared<MemorySink>();
    std::vector<std::unique_ptr<Writer>> writers;
    writers.push_back(std::make_unique<TextWriter>(first, false));
    writers.push_back(std::make_unique<TextWriter>(second, false));
    writers.push_back(std::make_unique<JsonWriter>(first));
    Subscriber subscriber(Filter::error_only(), std::move(writers), [] { return kWhen; });
    subscriber.event(Level::Error, "quillon", "one");
    subscriber.event(Level::Warn, "quillon", "dropped");
    ASSERT_EQ(first->lines.size(), 2u);
    EXPECT_TRUE(first->lines[0].ends_with("quillon: one\n"));
    EXPECT_TRUE(first->lines[1].starts_with("{\"timestamp\""));
    ASSERT_EQ(second->lines.size(), 1u);
    EXPECT_EQ(second->lines[0], first->lines[0]);
}
