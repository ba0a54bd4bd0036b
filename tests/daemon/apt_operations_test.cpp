// APT operations against a stub `apt-get` that records its arguments.

#include <functional>

#include <gtest/gtest.h>

#include "backend_stub.hpp"
#include "daemon/apt/apt_manager.hpp"
#include "daemon/log.hpp"
#include "support/capture.hpp"

namespace quillond {
// Checks install, remove and upgrade from three sides: the argument list apt-get receives, the
// error the caller gets back and the lines logged on stdout. The fixture holds two managers, and
// this struct writes the cache flag of one directly, so its operations get past the guard without
// update_cache() being run. A test calls use_stub() before any operation that should find a
// program, since that puts a recording script in place of apt-get and makes its directory the
// whole PATH.
struct AptManagerTestPeer {
    static void set_cache_updated(AptManager& manager, bool updated) { manager.cache_updated_ = updated; }
};
}  // namespace quillond

namespace {

using backend_stub::ScopedEnv;
using backend_stub::StubProgram;
using quillond::AptManager;
using quillond::DaemonError;
using testing_support::capture_stdout;

using Args = std::vector<std::string>;
using Calls = std::vector<Args>;
using Events = std::vector<std::string>;

const std::string kGuard = "Cache not updated. Call update_cache() first.";

// One apt-get operation with the smallest input that reaches the program. The command word is also
// the part of the error text that differs between operations.
struct Operation {
    std::string command;  // install, remove, upgrade
    std::function<quillond::Result<void>(const AptManager&)> run;
};

// The order matters: LogEventsOnFailureOnlyTheStart expects its log lines in the order install,
// remove, upgrade.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"install", [](const AptManager& m) { return m.install_packages({"a"}); }},
        {"remove", [](const AptManager& m) { return m.remove_packages({"a"}); }},
        {"upgrade", [](const AptManager& m) { return m.upgrade_system(); }},
    };
    return ops;
}

class AptOperations : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests may dereference both
    // managers unchecked.
    void SetUp() override {
        quillond::log::install();
        auto manager = AptManager::create(cache_.path().string());
        ASSERT_TRUE(manager) << manager.error().display();
        manager_.emplace(std::move(*manager));
        // A copy, so setting the flag on it leaves manager_ at false for the guard test.
        updated_.emplace(*manager_);
        quillond::AptManagerTestPeer::set_cache_updated(*updated_, true);
    }

    // May be called repeatedly in one test. emplace destroys the old value first, so the original
    // PATH is back before the new ScopedEnv saves it, and call numbering restarts at 0 in a fresh
    // directory. With only the stub on PATH, the behaviour has to manage with shell builtins such
    // as printf, exit and kill.
    void use_stub(const std::string& behaviour) {
        stub_.emplace("apt-get", behaviour);
        path_.emplace("PATH", stub_->bin().string());
    }

    // Set at construction, hence before SetUp installs the logger. log_events() expects each line
    // to start with a bare timestamp, and colour codes would turn it into an "unexpected line".
    ScopedEnv no_color_{"NO_COLOR", "1"};
    testing_support::TempDir cache_;
    std::optional<StubProgram> stub_;
    std::optional<ScopedEnv> path_;
    std::optional<AptManager> manager_;  // as the daemon has it: cache flag false
    std::optional<AptManager> updated_;  // the same with the flag set
};

TEST_F(AptOperations, CacheGuard) {
    use_stub("exit 0\n");
    EXPECT_FALSE(manager_->cache_updated());
    std::string out = capture_stdout([&] {
        // All three calls finish before the first check. The empty install list shows that the
        // guard applies even when there is nothing to install.
        for (auto result : {manager_->install_packages({"a", "b"}), manager_->install_packages({}),
                            manager_->upgrade_system()}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().category(), DaemonError::Category::System);
            EXPECT_EQ(result.error().message(), kGuard);
        }
    });
    // The guard returns before the start line is logged and before a process is started.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(stub_->calls().empty());

    // Removal does not look at the flag.
    EXPECT_TRUE(manager_->remove_packages({"a"}));
    EXPECT_EQ(stub_->calls(), (Calls{{"remove", "-y", "--", "a"}}));
}

TEST_F(AptOperations, CommandLines) {
    use_stub("exit 0\n");
    ASSERT_TRUE(manager_->remove_packages({}));
    ASSERT_TRUE(manager_->remove_packages({"a", "b"}));
    // Everything after "--" is a package name to apt-get, so "-y" and "--purge" cannot act as
    // options there. The space, the empty name and the duplicate must arrive unchanged, as
    // separate arguments.
    ASSERT_TRUE(manager_->remove_packages({"-y", "--purge", "a b", "", "a", "a"}));
    ASSERT_TRUE(updated_->install_packages({"a", "b"}));
    ASSERT_TRUE(updated_->install_packages({"-s"}));
    ASSERT_TRUE(updated_->upgrade_system());
    EXPECT_EQ(stub_->calls(), (Calls{
                                  {"remove", "-y", "--"},
                                  {"remove", "-y", "--", "a", "b"},
                                  {"remove", "-y", "--", "-y", "--purge", "a b", "", "a", "a"},
                                  {"install", "-y", "--", "a", "b"},
                                  {"install", "-y", "--", "-s"},
                                  {"upgrade", "-y"},
                              }));
}

struct ExitCase {
    const char* name;
    std::string behaviour;
    std::string stderr_text;
};

TEST_F(AptOperations, UnsuccessfulExit) {
    const ExitCase cases[] = {
        {"code 100, nothing on stderr", "exit 100\n", ""},
        {"stdout is no part of the message", "printf 'Reading package lists...\\n'; exit 1\n", ""},
        {"trailing newline kept", "printf 'E: Unable to locate package a\\n' >&2; exit 100\n",
         "E: Unable to locate package a\n"},
        {"invalid UTF-8 replaced", "printf 'E: \\377x\\n' >&2; exit 100\n", "E: \uFFFDx\n"},
        {"ended by a signal", "printf 'W: dying\\n' >&2; kill -KILL $$\n", "W: dying\n"},
    };
    for (const auto& c : cases) {
        // A new stub for each case, so the call count below covers this case alone.
        use_stub(c.behaviour);
        for (const auto& op : operations()) {
            auto result = op.run(*updated_);
            ASSERT_FALSE(result) << c.name << ", " << op.command;
            EXPECT_EQ(result.error().category(), DaemonError::Category::System);
            EXPECT_EQ(result.error().message(), "apt-get " + op.command + " failed: " + c.stderr_text)
                << c.name << ", " << op.command;
        }
        // The stub records its arguments before running the behaviour, so even the run that kills
        // itself counts: three operations, three calls.
        EXPECT_EQ(stub_->calls().size(), operations().size()) << c.name;
    }
}

TEST_F(AptOperations, ProgramCannotBeStarted) {
    testing_support::TempDir empty;
    // The directory is never created, so the lookup of apt-get fails with ENOENT, which is error
    // 2.
    ScopedEnv path("PATH", (empty / "nowhere").string());
    for (const auto& op : operations()) {
        auto result = op.run(*updated_);
        ASSERT_FALSE(result) << op.command;
        EXPECT_EQ(result.error().category(), DaemonError::Category::System);
        EXPECT_EQ(result.error().message(),
                  "Failed to run apt-get " + op.command + ": No such file or directory (os error 2)");
    }
}

TEST_F(AptOperations, PackageListTooLongForTheCommandLine) {
    use_stub("exit 0\n");
    std::vector<std::string> packages;
    // The names with their NULs take about 4.4 MB, above Linux's usual 2 MB limit for arguments
    // and environment together. Each name is short, so it is the total that fails, not a single
    // argument.
    for (int i = 0; i < 300000; ++i) packages.push_back("package-" + std::to_string(i));
    quillond::Result<void> removed, installed;
    std::string out = capture_stdout([&] {
        removed = manager_->remove_packages(packages);
        installed = updated_->install_packages(packages);
    });
    ASSERT_FALSE(removed);
    ASSERT_FALSE(installed);
    EXPECT_EQ(removed.error().message(), "Failed to run apt-get remove: Argument list too long (os error 7)");
    EXPECT_EQ(installed.error().message(), "Failed to run apt-get install: Argument list too long (os error 7)");
    EXPECT_TRUE(stub_->calls().empty());
    // The list's form shown cut to its first 4096 bytes (all ASCII here).
    std::string shown = "[";
    // Stops at the first entry that reaches 4096 bytes: 281 names, up to package-280, give 4104
    // bytes, and the next line drops the last 8.
    for (std::size_t i = 0; shown.size() < 4096; ++i) shown += (i ? ", \"" : "\"") + packages[i] + "\"";
    shown = shown.substr(0, 4096) + "\u2026";
    EXPECT_EQ(backend_stub::log_events(out), (Events{"quillon::daemon::apt: Removing packages: " + shown,
                                                     "quillon::daemon::apt: Installing packages: " + shown}));
}

TEST_F(AptOperations, LogEventsOnSuccess) {
    use_stub("exit 0\n");
    std::string out = capture_stdout([&] {
        ASSERT_TRUE(manager_->remove_packages({"a", "b"}));
        ASSERT_TRUE(manager_->remove_packages({}));
        ASSERT_TRUE(manager_->remove_packages({"q\"uote", "back\\slash", "new\nline", "tab\t", "\u00e9\u200d"}));
        ASSERT_TRUE(updated_->install_packages({"a"}));
        ASSERT_TRUE(updated_->upgrade_system());
    });
    EXPECT_EQ(backend_stub::log_events(out),
              (Events{
                  "quillon::daemon::apt: Removing packages: [\"a\", \"b\"]",
                  "quillon::daemon::apt: Packages removed successfully",
                  "quillon::daemon::apt: Removing packages: []",
                  "quillon::daemon::apt: Packages removed successfully",
                  "quillon::daemon::apt: Removing packages: [\"q\\\"uote\", \"back\\\\slash\", \"new\\nline\", "
                  "\"tab\\t\", \"\u00e9\\u{200d}\"]",
                  "quillon::daemon::apt: Packages removed successfully",
                  "quillon::daemon::apt: Installing packages: [\"a\"]",
                  "quillon::daemon::apt: Packages installed successfully",
                  "quillon::daemon::apt: Upgrading system",
                  "quillon::daemon::apt: System upgraded successfully",
              }));
}

// The failure itself reaches the caller only through the returned error; no log line reports it.
TEST_F(AptOperations, LogEventsOnFailureOnlyTheStart) {
    use_stub("exit 1\n");
    std::string out = capture_stdout([&] {
        for (const auto& op : operations()) EXPECT_FALSE(op.run(*updated_));
    });
    EXPECT_EQ(backend_stub::log_events(out), (Events{
                                                 "quillon::daemon::apt: Installing packages: [\"a\"]",
                                                 "quillon::daemon::apt: Removing packages: [\"a\"]",
                                                 "quillon::daemon::apt: Upgrading system",
                                             }));
}

}  // namespace
