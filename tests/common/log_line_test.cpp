/*
 * Checks how an instant is rendered as a UTC timestamp or date, how a log line is laid out around
 * that timestamp with and without colour, and which environment values permit colour. One fixed
 * instant feeds the layout tests, so a change in timestamp format shows up there as well as in the
 * clock tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/clock.hpp"
#include "common/log_line.hpp"

using namespace common;
using namespace std::chrono;

namespace {
// The nine fraction digits tell truncation from rounding: 123456789 ns must print as .123456,
// while rounding would give .123457.
const TimePoint kWhen = sys_days{year{2025} / 1 / 31} + hours{8} + minutes{15} + seconds{2} + nanoseconds{123456789};
}

TEST(Clock, UtcTimestampTruncatesToMicroseconds) {
    EXPECT_EQ(utc_timestamp(kWhen), "2025-01-31T08:15:02.123456Z");
    EXPECT_EQ(utc_timestamp(TimePoint{}), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(utc_date(kWhen), "2025-01-31");
}

TEST(LogLine, PlainLayout) {
    EXPECT_EQ(format_log_line({kWhen, Level::Info, {}, "quillond", "Starting"}, false),
              "2025-01-31T08:15:02.123456Z  INFO quillond: Starting\n");
    EXPECT_EQ(format_log_line({kWhen, Level::Error, "main ThreadId(01)", "quillon", "x"}, false),
              "2025-01-31T08:15:02.123456Z ERROR main ThreadId(01) quillon: x\n");
}

TEST(LogLine, ColouredLayout) {
    struct Case {
        Level level;
        std::string sgr, text;
    } cases[] = {{Level::Trace, "35", "TRACE"}, {Level::Debug, "34", "DEBUG"}, {Level::Info, "32", " INFO"},
                 {Level::Warn, "33", " WARN"},  {Level::Error, "31", "ERROR"}};
    // INFO and WARN are padded on the left to five characters, and the padding space lies inside
    // the coloured span.
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line({kWhen, c.level, {}, "t", "m"}, true),
                  "\x1b[2m2025-01-31T08:15:02.123456Z\x1b[0m \x1b[" + c.sgr + "m" + c.text +
                      "\x1b[0m \x1b[2mt\x1b[0m\x1b[2m:\x1b[0m m\n");
    }
}

TEST(LogLine, NoColorRule) {
    struct Case {
        const char* value;
        bool colour;
    } cases[] = {{nullptr, true}, {"", true}, {"\xff", true}, {"1", false}, {"0", false}};
    // Unset, empty and a byte that is not valid UTF-8 all leave colour on, while "0" turns it off
    // just as "1" does.
    for (const auto& c : cases) {
        if (c.value) setenv("NO_COLOR", c.value, 1); else unsetenv("NO_COLOR");
        EXPECT_EQ(colour_from_environment(), c.colour) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the last value must not leak into later
    // tests.
    unsetenv("NO_COLOR");
}

TEST(Clock, CalendarEdges) {
    struct Case {
        TimePoint when;
        const char* text;
    } cases[] = {
        {sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + microseconds{999999},
         "2024-02-29T23:59:59.999999Z"},
        {sys_days{year{2000} / 12 / 31} + nanoseconds{999}, "2000-12-31T00:00:00.000000Z"},
        {sys_days{year{2100} / 3 / 1}, "2100-03-01T00:00:00.000000Z"},
        {sys_days{year{1969} / 12 / 31} + hours{12}, "1969-12-31T12:00:00.000000Z"},
    };
    // 1969-12-31 12:00 is twelve hours before the epoch, so its day has to be found by rounding
    // down; rounding towards zero would land on 1970-01-01. 2100 has no 29 February, and 999 ns
    // vanish altogether.
    for (const auto& c : cases) EXPECT_EQ(utc_timestamp(c.when), c.text);
}
