// Logger::init installs process-wide state once, so each case runs in a child process.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "lib/logging/logging.hpp"
#include "support/temp_dir.hpp"

using namespace quillon::logging;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a child left on its two streams. `status` is its exit code, or 128 plus the signal number
// if a signal ended it.
struct ChildRun {
    std::string out, err;
    int status = -1;
};

// Runs `body` in a forked child, so whatever it installs process-wide ends with that child. The
// streams go to files rather than pipes, so the child can't block on a full pipe while the parent
// waits. The body works on a copy of the parent's memory: it sees captured variables, but its
// changes to them don't come back, so results must travel through output, files or the exit
// status.
ChildRun run_child(const Env& env, const std::function<void()>& body) {
    TempDir dir;
    std::string out_path = dir / "out", err_path = dir / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Both files are created before the body runs, so they exist for the parent to read even
        // when the child writes nothing.
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Variables inherited from the shell that runs the tests would change the defaults. They
        // are cleared first and the case's own values applied afterwards, so a case sees only the
        // logging settings it names. NO_COLOR is set as a default to keep escape codes out of the
        // expected lines.
        for (const char* name : {"QUILLON_LOG", "QUILLON_LOG_LEVEL", "QUILLON_LOG_FORMAT", "QUILLON_LOG_FILE"}) {
            ::unsetenv(name);
        }
        ::setenv("NO_COLOR", "1", 1);
        // An entry without a value unsets the variable, which differs from setting it to an empty
        // string. The colour test needs this to undo the NO_COLOR set just above.
        for (const auto& [name, value] : env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        body();
        // Ends the child here, so it never returns into the test runner to carry on as a second
        // copy of it. No destructors run either, so the child's copy of `dir` is not torn down
        // while the parent still needs the files. A body that returns early also ends with status
        // 0.
        std::_Exit(0);
    }
    ChildRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by SIGABRT (6), for example, gives 134.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after waitpid, when the child can no longer be writing.
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// What the entry does, plus one event of each other level.
void entry_like_run() {
    // Reads the child's environment, so it has to run inside the body and not in the parent.
    auto logger = Logger(LoggingConfig::from_environment());
    // A failed init shows up in the child's error text and not in its status, which stays 0.
    if (auto result = logger.init(); !result) {
        common::write_line(2, "init failed: " + result.error().display() + "\n");
        return;
    }
    // The events below come in the order info, trace, debug, warn, error. Expected lists keep that
    // order, after the line that init itself logs.
    info("quillon", "quillon starting with enhanced logging...");
    log(common::Level::Trace, "quillon", "a trace event");
    log(common::Level::Debug, "quillon", "a debug event");
    log(common::Level::Warn, "quillon", "a warn event");
    error("quillon", "quillon failed with exit code 1: System error: x");
}

// Lines with their timestamps cut off.
std::vector<std::string> untimed_lines(const std::string& text) {
    // Takes in the single blank after the Z but not the padding of the level, which is why the
    // INFO and WARN constants below begin with a blank.
    static const std::regex timestamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // On a last line without a newline `end` is npos; the length is then huge and substr stops
        // at the end of the text.
        std::string line = text.substr(start, end - start);
        std::smatch m;
        // A line without a timestamp is marked rather than passed through, so it can't match an
        // expected line by accident. JSON lines start with a brace and come out marked this way
        // too.
        lines.push_back(std::regex_search(line, m, timestamp) ? line.substr(m.length()) : "UNTIMED " + line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Left open at the end, so each case appends the level text it expects to be echoed. This line has
// its own target, `quillon::lib::logging`, and can be switched off separately from the `quillon`
// events.
const std::string kInit = " INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: ";
const std::string kStart = " INFO main ThreadId(01) quillon: quillon starting with enhanced logging...";
const std::string kTrace = "TRACE main ThreadId(01) quillon: a trace event";
const std::string kDebug = "DEBUG main ThreadId(01) quillon: a debug event";
const std::string kWarn = " WARN main ThreadId(01) quillon: a warn event";
const std::string kError = "ERROR main ThreadId(01) quillon: quillon failed with exit code 1: System error: x";

}  // namespace

// Checks the whole line including its timestamp, which the other cases cut off. With no variables
// set the level is `info`.
TEST(LoggingInit, FirstLineReadsAsDocumented) {
    ChildRun run = run_child({}, entry_like_run);
    std::string first = run.out.substr(0, run.out.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO main ThreadId\(01\) )"
                                                   R"(quillon::lib::logging: Logging system initialized with level: info)")))
        << first;
    EXPECT_EQ(run.err, "");
}

// QUILLON_LOG decides if it is valid UTF-8 and every item parses; otherwise it is passed over
// without a report and QUILLON_LOG_LEVEL is used, where bad items are reported and skipped. An
// empty QUILLON_LOG is a valid list without directives and silences everything, whereas an empty
// QUILLON_LOG_LEVEL still lets errors through. The init line echoes the configured level and not
// the filter in force: with QUILLON_LOG=debug and QUILLON_LOG_LEVEL=warn it says `warn`, though
// debug events appear.
TEST(LoggingInit, FilterFromTheEnvironment) {
    struct Case {
        std::string name;
        Env env;
        std::vector<std::string> out;
        std::string err;
    } cases[] = {
        {"defaults", {}, {kInit + "info", kStart, kWarn, kError}, ""},
        {"level warn", {{"QUILLON_LOG_LEVEL", "warn"}}, {kWarn, kError}, ""},
        {"level off", {{"QUILLON_LOG_LEVEL", "off"}}, {}, ""},
        {"level empty", {{"QUILLON_LOG_LEVEL", ""}}, {kError}, ""},
        {"level commas", {{"QUILLON_LOG_LEVEL", ",,"}}, {kError}, ""},
        {"level with a bad item",
         {{"QUILLON_LOG_LEVEL", "info,quillon=verbose"}},
         {kInit + "info,quillon=verbose", kStart, kWarn, kError},
         "ignoring `quillon=verbose`: invalid filter directive\n"},
        {"level only bad",
         {{"QUILLON_LOG_LEVEL", "loud=x"}},
         {kError},
         "ignoring `loud=x`: invalid filter directive\n"},
        {"level bogus", {{"QUILLON_LOG_LEVEL", "bogus"}}, {}, ""},
        {"level by target",
         {{"QUILLON_LOG_LEVEL", "quillon=debug,quillon::lib::logging=off"}},
         {kStart, kDebug, kWarn, kError},
         ""},
        {"level not utf-8", {{"QUILLON_LOG_LEVEL", "\xff"}}, {kInit + "info", kStart, kWarn, kError}, ""},
        {"own variable wins",
         {{"QUILLON_LOG", "debug"}, {"QUILLON_LOG_LEVEL", "warn"}},
         {kInit + "warn", kStart, kDebug, kWarn, kError},
         ""},
        {"own variable trace", {{"QUILLON_LOG", "TRACE"}}, {kInit + "info", kStart, kTrace, kDebug, kWarn, kError}, ""},
        {"own variable empty", {{"QUILLON_LOG", ""}, {"QUILLON_LOG_LEVEL", "trace"}}, {}, ""},
        {"own variable commas", {{"QUILLON_LOG", ","}}, {}, ""},
        {"own variable unparsable",
         {{"QUILLON_LOG", "debug,quillon=verbose"}, {"QUILLON_LOG_LEVEL", "warn"}},
         {kWarn, kError},
         ""},
        {"own variable not utf-8", {{"QUILLON_LOG", "\xff"}, {"QUILLON_LOG_LEVEL", "error"}}, {kError}, ""},
        {"log file ignored on the console", {{"QUILLON_LOG_LEVEL", "error"}, {"QUILLON_LOG_FILE", "logs"}}, {kError}, ""},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh child, since a second installation in one process would end it.
        ChildRun run = run_child(c.env, entry_like_run);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(untimed_lines(run.out), c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// Naming a log file does not turn on file output: with the default console output the path must
// not even be created.
TEST(LoggingInit, LogFileIsNotTouchedWithConsoleOutput) {
    TempDir dir;
    std::string logs = dir / "logs";
    ChildRun run = run_child({{"QUILLON_LOG_FILE", logs}}, entry_like_run);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(logs));
}

// Only the exact lower-case `json` switches JSON on. Other spellings, a leading blank and an empty
// value leave text alone, with nothing reported.
TEST(LoggingInit, FormatVariable) {
    struct Case {
        std::optional<std::string> value;
        bool json;
    } cases[] = {{std::nullopt, false}, {"json", true}, {"JSON", false}, {"Json", false}, {" json", false},
                 {"text", false},       {"", false}};
    for (const auto& c : cases) {
        Env env = {{"QUILLON_LOG_LEVEL", "info"}};
        if (c.value) env.push_back({"QUILLON_LOG_FORMAT", *c.value});
        ChildRun run = run_child(env, entry_like_run);
        std::vector<std::string> lines = untimed_lines(run.out);
        std::string label = c.value.value_or("(unset)");
        if (!c.json) {
            EXPECT_EQ(lines, (std::vector<std::string>{kInit + "info", kStart, kWarn, kError})) << label;
            continue;
        }
        // Every event twice: its text line, then its JSON line.
        ASSERT_EQ(lines.size(), 8u) << label;
        EXPECT_EQ(lines[0], kInit + "info");
        EXPECT_EQ(lines[2], kStart);
        EXPECT_EQ(lines[6], kError);
        std::vector<std::string> json_lines;
        size_t start = 0;
        // Works on the raw output because untimed_lines puts a marker in front of JSON lines. Odd
        // lines are JSON, so json_lines[0] belongs to lines[0] and json_lines[3] to the error in
        // lines[6].
        for (int i = 0; i < 8; ++i) {
            size_t end = run.out.find('\n', start);
            if (i % 2 == 1) json_lines.push_back(run.out.substr(start, end - start));
            start = end + 1;
        }
        // The last piece of the pattern needs its own raw string delimiter, `re`, because it
        // contains a closing parenthesis followed by a quote, which would end a plain raw string
        // early.
        EXPECT_TRUE(std::regex_match(
            json_lines[0],
            std::regex(R"(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","level":"INFO",)"
                       R"("fields":\{"message":"Logging system initialized with level: info"\},)"
                       R"re("target":"quillon::lib::logging","threadName":"main","threadId":"ThreadId\(1\)"\})re")))
            << json_lines[0];
        // ordered_json keeps the keys in the order of the text. The plain json type sorts them,
        // which would make the order check below meaningless.
        auto first = nlohmann::ordered_json::parse(json_lines[0]);
        std::vector<std::string> keys;
        for (const auto& item : first.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target", "threadName", "threadId"}));
        EXPECT_EQ(first["fields"].size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(json_lines[3])["level"], "ERROR");
        // JSON lines carry the text line's timestamp.
        EXPECT_EQ(run.out.substr(0, 27), first["timestamp"].get<std::string>());
    }
}

// Any non-empty NO_COLOR turns colour off, whatever it says, so `no` does so too. An empty value
// counts as unset.
TEST(LoggingInit, ColourFollowsNoColor) {
    struct Case {
        std::optional<std::string> no_color;
        bool colour;
    } cases[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"no", false}};
    for (const auto& c : cases) {
        // With JSON on, the first two lines of output are the same event as text and as JSON, so
        // one run checks both.
        ChildRun run = run_child({{"NO_COLOR", c.no_color}, {"QUILLON_LOG_FORMAT", "json"}}, entry_like_run);
        std::string label = c.no_color ? "\"" + *c.no_color + "\"" : "(unset)";
        std::string first = run.out.substr(0, run.out.find('\n'));
        EXPECT_EQ(first.find('\x1b') != std::string::npos, c.colour) << label;
        if (c.colour) {
            // The padding blank sits inside the colour codes, so the level is padded before it is
            // coloured.
            EXPECT_NE(first.find("\x1b[32m INFO\x1b[0m main ThreadId(01) \x1b[2mquillon::lib::logging"),
                      std::string::npos)
                << label;
        }
        // JSON lines never have colour.
        std::string second = run.out.substr(first.size() + 1);
        // Cuts the remaining output down to the second line alone; later text lines do carry
        // colour and would upset the check below.
        second = second.substr(0, second.find('\n'));
        EXPECT_TRUE(second.starts_with("{\"timestamp\"")) << label;
        EXPECT_EQ(second.find('\x1b'), std::string::npos) << label;
    }
}

// Neither `a` nor `a/b` exists beforehand, so init has to create the whole path. The file in it is
// named by the date alone, and the console stays empty.
TEST(LoggingInit, FileOutput) {
    TempDir dir;
    std::string logs = dir / "a/b";
    ChildRun run = run_child({}, [&] {
        LoggingConfig config;
        config.output = LogOutput::File;
        config.log_file = logs;
        if (!Logger(config).init()) return;
        info("quillon", "to the file");
    });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    auto names = std::filesystem::directory_iterator(logs);
    // An empty directory would give the end iterator, which must not be dereferenced below.
    ASSERT_NE(names, std::filesystem::directory_iterator());
    std::string name = names->path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d)"))) << name;
    EXPECT_EQ(untimed_lines(read_file(names->path())),
              (std::vector<std::string>{kInit + "info", " INFO main ThreadId(01) quillon: to the file"}));
}

// `plain` is a regular file, so no directory can be made beneath it, and the system answers with
// error 20. The console half of `Both` must not stay installed when the file half fails.
TEST(LoggingInit, BothOutputsWithAnUncreatableDirectoryInstallNothing) {
    TempDir dir;
    dir.write("plain", "");
    std::string logs = dir / "plain/logs";
    ChildRun run = run_child({}, [&] {
        LoggingConfig config;
        config.output = LogOutput::Both;
        config.log_file = logs;
        auto result = Logger(config).init();
        // Leaving here on an unexpected success keeps the error stream empty, which fails the
        // check on it in the parent.
        if (result) return;
        common::write_line(2, result.error().display() + "\n");
        error("quillon", "dropped: nothing is installed");
        // Nothing was installed, so a second set-up is no second installation.
        LoggingConfig console;
        // Had the failed init installed anything, this second one would end the process with
        // status 101 instead of logging to the console.
        if (Logger(console).init()) info("quillon", "console after all");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "failed to create log directory: Not a directory (os error 20)\n");
    EXPECT_EQ(untimed_lines(run.out),
              (std::vector<std::string>{kInit + "info", " INFO main ThreadId(01) quillon: console after all"}));
}

// File output is chosen but no log_file is given, so the event has nowhere to go. Neither stream
// may show anything, not even a complaint.
TEST(LoggingInit, NoWriterMeansNoOutput) {
    ChildRun run = run_child({}, [] {
        LoggingConfig config;
        config.output = LogOutput::File;
        if (!Logger(config).init()) return;
        error("quillon", "nowhere to go");
    });
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// Early events are not kept for later: a replayed one would show up as an extra line in the
// output.
TEST(LoggingInit, EventsBeforeInitAreDiscarded) {
    ChildRun run = run_child({}, [] {
        error("quillon", "too early");
        entry_like_run();
    });
    EXPECT_EQ(untimed_lines(run.out), (std::vector<std::string>{kInit + "info", kStart, kWarn, kError}));
}

// The second init has to end the process itself with status 101, because a body that merely
// returned would give 0. The first installation has already logged its init line by then, so that
// one line is still expected.
TEST(LoggingInit, SecondInstallationStopsTheProcess) {
    ChildRun run = run_child({}, [] {
        LoggingConfig config;
        (void)Logger(config).init();
        (void)Logger(config).init();
        info("quillon", "not reached");
    });
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(run.err.starts_with("failed to set global default subscriber")) << run.err;
    EXPECT_EQ(untimed_lines(run.out), (std::vector<std::string>{kInit + "info"}));
}

// The default subscriber reads QUILLON_LOG leniently, unlike Logger: an empty value falls back to
// errors only instead of silence, and a bad item is reported while the rest still applies. It logs
// no init line of its own.
TEST(LoggingInit, DefaultSubscriber) {
    struct Case {
        std::optional<std::string> filter;
        std::vector<std::string> out;
        std::string err;
    } cases[] = {
        {std::nullopt, {kError}, ""},
        {"", {kError}, ""},
        {"warn", {kWarn, kError}, ""},
        {"warn,x=verbose", {kWarn, kError}, "ignoring `x=verbose`: invalid filter directive\n"},
    };
    for (const auto& c : cases) {
        ChildRun run = run_child({{"QUILLON_LOG", c.filter}}, [] {
            install_default_subscriber();
            // No case here allows more than `warn`, so this event must never appear in the output.
            info("quillon", "quillon starting with enhanced logging...");
            log(common::Level::Warn, "quillon", "a warn event");
            error("quillon", "quillon failed with exit code 1: System error: x");
        });
        EXPECT_EQ(untimed_lines(run.out), c.out) << c.filter.value_or("(unset)");
        EXPECT_EQ(run.err, c.err);
    }
}
