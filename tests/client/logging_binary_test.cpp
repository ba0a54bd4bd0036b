// The built quillon's log lines, as its environment sets them up.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/client_run.hpp"

using testing_support::client_environment;
using testing_support::ClientRun;
using testing_support::mask_timestamps;
using testing_support::run_quillon;

namespace {

const std::string kVersion = "quillon 0.1.0\nDebian/Ubuntu equivalent of fernbrake\n\nTarget: Debian 13+ / Ubuntu 25.04+\n";
// <TS> stands where mask_timestamps removed the time. There is no newline at the end because the
// tests append the level text first. Levels are padded to five characters, hence two spaces before
// INFO but one before ERROR.
const std::string kInit = "<TS>  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: ";
const std::string kStart = "<TS>  INFO main ThreadId(01) quillon: quillon starting with enhanced logging...\n";
const std::string kFailed =
    "<TS> ERROR main ThreadId(01) quillon: quillon failed with exit code 1: Invalid argument: Unknown command: nosuch\n";
const std::string kReport = "❌ Invalid argument: Unknown command: nosuch\n💡 Use --help for usage information\n";

}  // namespace

TEST(LoggingBinary, FirstLineOfARun) {
    ClientRun run = run_quillon({"--version"}, client_environment());
    ASSERT_EQ(run.status, 0) << run.err;
    // Matched before masking, which would hide the time format: six fractional digits and a
    // closing Z.
    std::string first = run.out.substr(0, run.out.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO main ThreadId\(01\) )"
                                                   R"(quillon::lib::logging: Logging system initialized with level: info)")))
        << first;
    EXPECT_EQ(mask_timestamps(run.out), kInit + "info\n" + kStart + kVersion);
    EXPECT_EQ(run.err, "");
}

// When QUILLON_LOG parses, it replaces the level variable as the filter, yet the first log line
// still quotes the level variable: debug over warn prints warn. When it does not parse, the level
// variable filters and no message appears. A bad item inside the level variable is dropped with a
// message while the rest still applies. The report on standard error and the exit status stay the
// same whatever the filter lets through.
TEST(LoggingBinary, FilterVariables) {
    struct Case {
        std::string name;
        std::vector<std::string> env;
        std::string out, err;
    } cases[] = {
        {"defaults", {}, kInit + "info\n" + kStart + kFailed, kReport},
        {"level warn", {"QUILLON_LOG_LEVEL=warn"}, kFailed, kReport},
        {"level empty", {"QUILLON_LOG_LEVEL="}, kFailed, kReport},
        {"level off", {"QUILLON_LOG_LEVEL=off"}, "", kReport},
        {"level with a bad item",
         {"QUILLON_LOG_LEVEL=info,quillon=verbose"},
         kInit + "info,quillon=verbose\n" + kStart + kFailed,
         "ignoring `quillon=verbose`: invalid filter directive\n" + kReport},
        {"level bogus", {"QUILLON_LOG_LEVEL=bogus"}, "", kReport},
        {"own variable over level", {"QUILLON_LOG=debug", "QUILLON_LOG_LEVEL=warn"},
         kInit + "warn\n" + kStart + kFailed, kReport},
        {"own variable empty", {"QUILLON_LOG=", "QUILLON_LOG_LEVEL=info"}, "", kReport},
        {"own variable unparsable", {"QUILLON_LOG=debug,quillon=verbose", "QUILLON_LOG_LEVEL=error"}, kFailed,
         kReport},
        {"log file ignored", {"QUILLON_LOG_FILE=/nonexistent/quillon-logs"}, kInit + "info\n" + kStart + kFailed,
         kReport},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = client_environment();
        env.insert(env.end(), c.env.begin(), c.env.end());
        // An unknown command makes the run log at both INFO and ERROR, so the output shows which
        // of the two passed the filter.
        ClientRun run = run_quillon({"nosuch"}, env);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(mask_timestamps(run.out), c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// An event is written as text and then as JSON, so event i has its text at index 2i and its JSON
// at 2i + 1. The version text starts at index 4.
TEST(LoggingBinary, JsonLinesFollowTheirTextLines) {
    ClientRun run = run_quillon({"--version"}, client_environment({"QUILLON_LOG_FORMAT=json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t start = 0; start < run.out.size();) {
        size_t end = run.out.find('\n', start);
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    // Two events with two lines each, plus four lines of version text, one of them blank.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(mask_timestamps(lines[0] + "\n"), kInit + "info\n");
    EXPECT_EQ(mask_timestamps(lines[2] + "\n"), kStart);
    struct Expected {
        std::string target, message;
    } events[] = {{"quillon::lib::logging", "Logging system initialized with level: info"},
                  {"quillon", "quillon starting with enhanced logging..."}};
    for (int i = 0; i < 2; ++i) {
        // The ordered type keeps the keys as they stood in the line, so the comparison below
        // checks their order too. The plain json type would sort them.
        auto json = nlohmann::ordered_json::parse(lines[2 * i + 1]);
        std::vector<std::string> keys;
        for (const auto& item : json.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target", "threadName", "threadId"}));
        // 27 characters cover the whole timestamp: 10 for the date, 1 for the T, 8 for the time, 7
        // for the point and fraction, 1 for the Z. Equality shows that both lines carry the same
        // instant.
        EXPECT_EQ(json["timestamp"], lines[2 * i].substr(0, 27));
        EXPECT_EQ(json["level"], "INFO");
        EXPECT_EQ(json["fields"], nlohmann::ordered_json({{"message", events[i].message}}));
        EXPECT_EQ(json["target"], events[i].target);
        EXPECT_EQ(json["threadName"], "main");
        // JSON carries the bare number, while the text lines pad it to 01.
        EXPECT_EQ(json["threadId"], "ThreadId(1)");
    }
    EXPECT_EQ(lines[4] + "\n" + lines[5] + "\n" + lines[6] + "\n" + lines[7] + "\n", kVersion);
}

TEST(LoggingBinary, ColourFollowsNoColor) {
    struct Case {
        std::vector<std::string> env;
        bool colour;
    } cases[] = {{{}, true}, {{"NO_COLOR="}, true}, {{"NO_COLOR=1"}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> env;
        // The list is built from PATH and the row alone, so NO_COLOR is in it just when the row
        // puts it there.
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        env.insert(env.end(), c.env.begin(), c.env.end());
        ClientRun run = run_quillon({"--version"}, env);
        std::string label = c.env.empty() ? "unset" : c.env[0];
        EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.colour) << label;
        if (c.colour) {
            // The searched text starts after the timestamp, so no masking is needed. Code 32 is
            // green for the level, 2 dims the target and 0 resets.
            EXPECT_NE(run.out.find("\x1b[32m INFO\x1b[0m main ThreadId(01) \x1b[2mquillon\x1b[0m\x1b[2m:\x1b[0m quillon "
                                   "starting with enhanced logging...\n"),
                      std::string::npos)
                << label;
        }
        // kVersion has no escape codes, so this also shows that the version text stays uncoloured.
        EXPECT_TRUE(run.out.ends_with(kVersion)) << label;
    }
}
