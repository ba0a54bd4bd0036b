// OSTree operations against a stub `ostree` that records its arguments.

#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_stub.hpp"
#include "daemon/log.hpp"
#include "daemon/ostree/ostree_manager.hpp"
#include "support/capture.hpp"

namespace {

using backend_stub::ScopedEnv;
using backend_stub::StubProgram;
using quillond::DaemonError;
using quillond::OstreeManager;
using testing_support::capture_stdout;

using Args = std::vector<std::string>;
using Calls = std::vector<Args>;
using Events = std::vector<std::string>;

// Shell text that answers a version query with success ahead of the behaviour, so that a manager
// can be made even when the behaviour is "exit 1". The call lists expected below contain no such
// query.
const std::string kProbe = "[ \"$1\" = --version ] && exit 0\n";

// One operation run for its outcome, with the name it has in its messages.
struct Operation {
    std::string command;  // status, rollback, deploy, rebase
    // The common return type lets one loop run operations that return different values.
    std::function<quillond::Result<void>(const OstreeManager&)> run;
};

// Built on the first call and shared afterwards. The tests of failing runs loop over it, so an
// operation added here is covered by them, and its command must be the word used in the messages.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"status", [](const OstreeManager& m) -> quillond::Result<void> {
             // The list of deployments is dropped, but the error is passed on as it is, because
             // the tests compare its category and message.
             if (auto r = m.get_deployments(); !r) return std::unexpected(r.error());
             return {};
         }},
        {"rollback", [](const OstreeManager& m) { return m.rollback(); }},
        {"deploy", [](const OstreeManager& m) { return m.deploy("os/stable"); }},
        {"rebase", [](const OstreeManager& m) { return m.rebase("os/stable"); }},
    };
    return ops;
}

// The stub, the PATH setting and the manager are made by use_stub rather than by the constructor,
// since each test chooses its own behaviour. Members are destroyed in reverse order, so the
// manager goes before the PATH setting and the stub it relies on.
class OstreeOperations : public testing::Test {
protected:
    // The tests of log events read what is logged here from standard output.
    void SetUp() override { quillond::log::install(); }

    // Puts a stub with this behaviour first on PATH and makes the manager.
    void use_stub(const std::string& behaviour, const std::string& sysroot = "/") {
        // Calling use_stub again destroys the former stub and makes a new one, so its call record
        // starts empty. UnsuccessfulExit relies on this for its count per case.
        stub_.emplace("ostree", behaviour, kProbe);
        path_.emplace("PATH", stub_->bin().string());
        auto manager = OstreeManager::create(sysroot);
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(manager) << manager.error().display();
        manager_.emplace(std::move(*manager));
    }

    // Asks for output without colour codes, so that log lines can be compared as plain text.
    ScopedEnv no_color_{"NO_COLOR", "1"};
    std::optional<StubProgram> stub_;
    std::optional<ScopedEnv> path_;
    std::optional<OstreeManager> manager_;
};

// Runs the operations one after another and compares the whole record at the end, so the order and
// the number of runs are checked along with the arguments.
TEST_F(OstreeOperations, CommandLines) {
    use_stub("exit 0\n");
    // A shell would expand or split these characters. They are expected to come through as a
    // single argument.
    const std::string odd = "a b 'c' \"d\" $HOME;`true` \\ *";
    ASSERT_TRUE(manager_->get_deployments());
    ASSERT_TRUE(manager_->rollback());
    ASSERT_TRUE(manager_->deploy("os/stable"));
    ASSERT_TRUE(manager_->deploy("-x"));
    ASSERT_TRUE(manager_->deploy("--sysroot=/elsewhere"));
    ASSERT_TRUE(manager_->deploy(odd));
    ASSERT_TRUE(manager_->deploy(""));
    ASSERT_TRUE(manager_->rebase("os/next"));
    ASSERT_TRUE(manager_->rebase("-x"));
    ASSERT_TRUE(manager_->rebase(odd));
    ASSERT_TRUE(manager_->rebase(""));
    // The sysroot comes before "--" and the refspec after it, so "--sysroot=/elsewhere" is an
    // operand and does not replace "/". Status and rollback take no operand and have no "--".
    EXPECT_EQ(stub_->calls(), (Calls{Args{"admin", "status", "--sysroot", "/"},
                                            Args{"admin", "rollback", "--sysroot", "/"},
                                            Args{"admin", "deploy", "--sysroot", "/", "--", "os/stable"},
                                            Args{"admin", "deploy", "--sysroot", "/", "--", "-x"},
                                            Args{"admin", "deploy", "--sysroot", "/", "--", "--sysroot=/elsewhere"},
                                            Args{"admin", "deploy", "--sysroot", "/", "--", odd},
                                            Args{"admin", "deploy", "--sysroot", "/", "--", ""},
                                            Args{"admin", "rebase", "--sysroot", "/", "--", "os/next"},
                                            Args{"admin", "rebase", "--sysroot", "/", "--", "-x"},
                                            Args{"admin", "rebase", "--sysroot", "/", "--", odd},
                                            Args{"admin", "rebase", "--sysroot", "/", "--", ""}}));
}

TEST_F(OstreeOperations, SysrootPassedUnchanged) {
    testing_support::TempDir root;
    // The space would split the path in two if the arguments were joined into one command line.
    std::string sysroot = (root / "sys root").string();
    std::filesystem::create_directory(sysroot);
    use_stub("exit 0\n", sysroot);
    ASSERT_TRUE(manager_->deploy("r"));
    EXPECT_EQ(stub_->calls(), (Calls{Args{"admin", "deploy", "--sysroot", sysroot, "--", "r"}}));
}

struct ExitCase {
    const char* name;
    // Shell code for the stub. The doubled backslashes leave \n and the octal codes for the
    // shell's printf to interpret.
    std::string behaviour;
    std::string stderr_text;  // what the message carries after its prefix
};

// An exit code and a signal give the same form of message, and neither is named in it. Stderr
// follows the prefix untrimmed, so "exit 3" after "error: bad thing\n" gives "ostree admin deploy
// failed: error: bad thing\n" for a deploy. Bytes that are not UTF-8 become U+FFFD: \377 and \376
// one each, and \303 one as well, because the "(" after it cannot continue a sequence and is kept.
TEST_F(OstreeOperations, UnsuccessfulExit) {
    const ExitCase cases[] = {
        {"code 1, nothing on stderr", "exit 1\n", ""},
        {"stdout is no part of the message", "printf 'out\\n'; exit 1\n", ""},
        {"trailing newline kept", "printf 'error: bad thing\\n' >&2; exit 3\n", "error: bad thing\n"},
        {"blanks kept", "printf '  two\\n\\nlines  \\n\\n' >&2; exit 1\n", "  two\n\nlines  \n\n"},
        {"invalid UTF-8 replaced", "printf 'bad \\377\\376 \\303( end\\n' >&2; exit 1\n",
         "bad \uFFFD\uFFFD \uFFFD( end\n"},
        {"ended by a signal", "printf 'dying\\n' >&2; kill -KILL $$\n", "dying\n"},
        {"ended by SIGTERM, nothing on stderr", "kill -TERM $$\n", ""},
    };
    for (const auto& c : cases) {
        // A fresh stub for each case, so the count checked at the end of the round starts from
        // zero.
        use_stub(c.behaviour);
        for (const auto& op : operations()) {
            auto result = op.run(*manager_);
            ASSERT_FALSE(result) << c.name << ", " << op.command;
            EXPECT_EQ(result.error().category(), DaemonError::Category::System) << c.name << ", " << op.command;
            EXPECT_EQ(result.error().message(), "ostree admin " + op.command + " failed: " + c.stderr_text)
                << c.name << ", " << op.command;
        }
        // Four operations and four recorded calls: a failing command is run once and not repeated.
        EXPECT_EQ(stub_->calls().size(), operations().size()) << c.name;
    }
}

// The manager is made while the stub can be found, and PATH changes afterwards. The failures show
// that the program is looked up when an operation runs, not once when the manager is created.
TEST_F(OstreeOperations, ProgramCannotBeStarted) {
    use_stub("exit 0\n");
    testing_support::TempDir empty;
    // This file exists but cannot be executed, which gives error 13, while a directory that does
    // not exist gives error 2.
    empty.write("not-executable/ostree", "#!/bin/sh\nexit 0\n");
    const std::pair<std::string, std::string> cases[] = {
        {(empty / "nowhere").string(), "No such file or directory (os error 2)"},
        {(empty / "not-executable").string(), "Permission denied (os error 13)"},
    };
    for (const auto& [path, error_text] : cases) {
        // Covers the fixture's PATH setting for one round of the loop.
        ScopedEnv path_env("PATH", path);
        for (const auto& op : operations()) {
            auto result = op.run(*manager_);
            ASSERT_FALSE(result) << path << ", " << op.command;
            EXPECT_EQ(result.error().category(), DaemonError::Category::System);
            EXPECT_EQ(result.error().message(), "Failed to run ostree admin " + op.command + ": " + error_text);
        }
    }
    // The working stub from use_stub must not have been reached by another route.
    EXPECT_TRUE(stub_->calls().empty());
}

TEST_F(OstreeOperations, RefspecTooLongForTheCommandLine) {
    use_stub("exit 0\n");
    // 256 KiB is 262144 bytes in one argument. Linux commonly limits a single argument to 128 KiB,
    // so the launch itself fails with error 7.
    std::string refspec(256 * 1024, 'r');
    auto deployed = manager_->deploy(refspec);
    auto rebased = manager_->rebase(refspec);
    ASSERT_FALSE(deployed);
    ASSERT_FALSE(rebased);
    EXPECT_EQ(deployed.error().message(), "Failed to run ostree admin deploy: Argument list too long (os error 7)");
    EXPECT_EQ(rebased.error().message(), "Failed to run ostree admin rebase: Argument list too long (os error 7)");
    // The program did not start, so the stub has nothing recorded.
    EXPECT_TRUE(stub_->calls().empty());
}

TEST_F(OstreeOperations, LogEventsOnSuccess) {
    use_stub("exit 0\n");
    // An ASSERT in the lambda ends the lambda alone. The events it would have gone on to log are
    // then missing from the comparison below.
    std::string out = capture_stdout([&] {
        ASSERT_TRUE(manager_->get_deployments());
        ASSERT_TRUE(manager_->rollback());
        ASSERT_TRUE(manager_->deploy("os/a b"));
        ASSERT_TRUE(manager_->rebase(""));
    });
    // A listing logs one event and the other operations two, a start and a success. The refspec is
    // logged without quotes, so an empty one leaves the message ending in a space.
    EXPECT_EQ(backend_stub::log_events(out), (Events{"quillon::daemon::ostree: Getting OSTree deployments",
                            "quillon::daemon::ostree: Rolling back deployment",
                            "quillon::daemon::ostree: Deployment rolled back successfully",
                            "quillon::daemon::ostree: Deploying refspec: os/a b",
                            "quillon::daemon::ostree: Successfully deployed refspec: os/a b",
                            "quillon::daemon::ostree: Rebasing to refspec: ",
                            "quillon::daemon::ostree: Successfully rebased to refspec: "}));
}

// The error travels in the returned result alone: the manager logs the start and adds no line for
// the failure.
TEST_F(OstreeOperations, LogEventsOnFailureOnlyTheStart) {
    use_stub("printf 'error: no\\n' >&2; exit 1\n");
    std::string out = capture_stdout([&] {
        EXPECT_FALSE(manager_->get_deployments());
        EXPECT_FALSE(manager_->rollback());
        EXPECT_FALSE(manager_->deploy("os/a"));
        EXPECT_FALSE(manager_->rebase("os/b"));
    });
    EXPECT_EQ(backend_stub::log_events(out), (Events{"quillon::daemon::ostree: Getting OSTree deployments",
                            "quillon::daemon::ostree: Rolling back deployment",
                            "quillon::daemon::ostree: Deploying refspec: os/a",
                            "quillon::daemon::ostree: Rebasing to refspec: os/b"}));
}

// A stub whose n-th status run prints the file status-<n>, or fails when that
// file is missing.
class OstreeStatus : public OstreeOperations {
protected:
    void SetUp() override {
        OstreeOperations::SetUp();
        // $n numbers the status runs from 0, so the first reads status-0. The tests thereby give
        // successive listings different contents, or make one fail by not writing its file. PATH
        // holds just the stub's directory, which is why cat is named by its full path.
        use_stub("[ -e \"$d/../status-$n\" ] || { printf 'error: gone\\n' >&2; exit 1; }\n"
                 "exec /bin/cat \"$d/../status-$n\"\n");
    }
    // The run number counts from 0. The files go into the stub's own directory, so use_stub must
    // have been called first.
    void listing(int run, const std::string& output) { stub_->dir().write("status-" + std::to_string(run), output); }

    // The inner status object, parsed; every value must be a string.
    std::map<std::string, std::string> status() {
        auto text = manager_->get_status();
        EXPECT_TRUE(text) << text.error().display();
        // The EXPECT above does not stop the function, and there is no text to parse when the call
        // failed.
        if (!text) return {};
        auto json = nlohmann::json::parse(*text);
        EXPECT_TRUE(json.is_object());
        std::map<std::string, std::string> values;
        for (auto& [key, value] : json.items()) {
            EXPECT_TRUE(value.is_string()) << key;
            // Reading a value of another type as a string would throw and hide the failure just
            // recorded.
            if (value.is_string()) values[key] = value.get<std::string>();
        }
        return values;
    }

    // The count is text here too, as "2" and not 2, and availability is expected to be "true"
    // whenever a status is returned.
    static std::map<std::string, std::string> expected(std::string count, std::string current) {
        return {{"deployment_count", count}, {"current_deployment", current}, {"ostree_available", "true"}};
    }
};

// The booted deployment has both a plain line and a line with a star, so these three lines stand
// for two deployments.
const std::string kTwoBootedSecond = "deployment-1 c1 (a)\ndeployment-2 c2 (b)\n*deployment-2 c2 (b)\n";

// One status call makes two listings, so both files are needed even when their contents are the
// same.
TEST_F(OstreeStatus, BootedEntry) {
    listing(0, kTwoBootedSecond);
    listing(1, kTwoBootedSecond);
    EXPECT_EQ(status(), expected("2", "deployment-2"));
    EXPECT_EQ(stub_->calls(), (Calls{Args{"admin", "status", "--sysroot", "/"},
                                            Args{"admin", "status", "--sysroot", "/"}}));
}

// The pieces are searched for one by one, which leaves the order of the keys open. What is fixed
// is that the text has no spaces or newlines.
TEST_F(OstreeStatus, CompactText) {
    listing(0, "");
    listing(1, "*deployment-1 c (a)\ndeployment-1 c (a)\n");
    auto text = manager_->get_status();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find_first_of(" \n"), std::string::npos) << *text;
    EXPECT_EQ(text->front(), '{');
    EXPECT_EQ(text->back(), '}');
    EXPECT_NE(text->find("\"deployment_count\":\"0\""), std::string::npos) << *text;
    EXPECT_NE(text->find("\"current_deployment\":\"deployment-1\""), std::string::npos) << *text;
    EXPECT_NE(text->find("\"ostree_available\":\"true\""), std::string::npos) << *text;
}

TEST_F(OstreeStatus, EscapedId) {
    std::string id = "deployment-\"q\\\x01\x1f\x7f\u00e9\u20ac";
    listing(0, "");
    listing(1, "*" + id + " c (a)\n" + id + " c (a)\n");
    auto text = manager_->get_status();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"current_deployment\":\"deployment-\\\"q\\\\\\u0001\\u001f\x7f\u00e9\u20ac\""),
              std::string::npos)
        << *text;
}

// The two listings differ on purpose: the count of 3 can come only from the first, and
// deployment-4 only from the second. A change between the listings therefore shows up as a mixed
// result.
TEST_F(OstreeStatus, CountFromTheFirstListingCurrentFromTheSecond) {
    listing(0, "deployment-1 c1 (a)\ndeployment-2 c2 (b)\ndeployment-3 c3 (c)\n");
    listing(1, "deployment-4 c4 (d)\n*deployment-4 c4 (d)\n");
    EXPECT_EQ(status(), expected("3", "deployment-4"));
}

// Without a line that starts with a star, the current deployment is "none", and this is not an
// error.
TEST_F(OstreeStatus, NothingBooted) {
    listing(0, "deployment-1 c1 (a)\n");
    listing(1, "deployment-1 c1 (a)\n");
    EXPECT_EQ(status(), expected("1", "none"));
}

TEST_F(OstreeStatus, EmptyListing) {
    listing(0, "");
    listing(1, "");
    EXPECT_EQ(status(), expected("0", "none"));
}

// The file for run 1 is not written, so that run exits with a failure. The status still succeeds
// with the count it has, and "none" here looks the same as nothing being booted.
TEST_F(OstreeStatus, SecondListingFails) {
    listing(0, kTwoBootedSecond);
    EXPECT_EQ(status(), expected("2", "none"));
    EXPECT_EQ(stub_->calls().size(), 2u);
}

// Without a first listing there is no count, so its error is returned and the second listing is
// not attempted. The single recorded call confirms this.
TEST_F(OstreeStatus, FirstListingFails) {
    listing(1, kTwoBootedSecond);
    auto text = manager_->get_status();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().category(), DaemonError::Category::System);
    EXPECT_EQ(text.error().message(), "ostree admin status failed: error: gone\n");
    EXPECT_EQ(stub_->calls().size(), 1u);
}

TEST_F(OstreeStatus, LogsOneEventPerListing) {
    listing(0, kTwoBootedSecond);
    listing(1, kTwoBootedSecond);
    std::string out = capture_stdout([&] { EXPECT_TRUE(manager_->get_status()); });
    EXPECT_EQ(backend_stub::log_events(out), (Events{"quillon::daemon::ostree: Getting OSTree deployments",
                                                           "quillon::daemon::ostree: Getting OSTree deployments"}));
}

// Three calls use runs 0, 1 and 2: a booted entry, a listing without one, and a failure because
// status-2 is not written.
TEST_F(OstreeStatus, CurrentDeployment) {
    listing(0, "deployment-1 c1 (a)\ndeployment-2 c2 (b)\n*deployment-2 c2 (b)\n");
    listing(1, "deployment-1 c1 (a)\n");
    auto current = manager_->get_current_deployment();
    ASSERT_TRUE(current) << current.error().display();
    // From "*deployment-2 c2 (b)" come the id, the text in parentheses and, from the star, the
    // booted flag.
    EXPECT_EQ(*current, (quillond::Deployment{"deployment-2", "b", true}));

    auto none = manager_->get_current_deployment();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().category(), DaemonError::Category::System);
    // Here a missing booted entry is an error, where get_status reports "none" and succeeds.
    EXPECT_EQ(none.error().message(), "No current deployment found");

    auto failed = manager_->get_current_deployment();
    ASSERT_FALSE(failed);
    // A failed listing keeps its own message and is not reported as a missing deployment.
    EXPECT_EQ(failed.error().message(), "ostree admin status failed: error: gone\n");
    EXPECT_EQ(stub_->calls().size(), 3u);
}

}  // namespace
