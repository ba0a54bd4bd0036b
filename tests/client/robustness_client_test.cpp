// Hostile command lines and child output for the built quillon: it ends with
// the status it should, writes valid UTF-8, and never crashes.

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "common/process.hpp"
#include "common/text.hpp"
#include "support/client_run.hpp"
#include "support/temp_dir.hpp"

using namespace testing_support;

namespace {

// Log lines would share standard output with the report, so logging is off where the text is
// compared exactly.
const std::vector<std::string> kQuiet = client_environment({"QUILLON_LOG_LEVEL=off"});

// Counts matches that do not overlap, since each search starts after the previous match. part must
// not be empty, or the position would stay where it is.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(HostileCommandLines, HundredThousandPackagesToInstall) {
    std::vector<std::string> args = {"install"};
    std::string expected = "Packages to install: ";
    for (int i = 0; i < 100'000; ++i) {
        args.push_back("pkg" + std::to_string(i));
        if (i % 10 == 0) args.push_back("--opt" + std::to_string(i));  // options are skipped
        // The inner parentheses build a std::string first; without them two character pointers
        // would be added, which does not compile.
        expected += (i ? ", " : "") + ("pkg" + std::to_string(i));
    }
    ClientRun run = run_quillon(args, kQuiet);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "📦 Install Packages\n===================\n" + expected +
                           "\nStatus: Placeholder implementation\nNext: Implement real package installation logic\n");
    EXPECT_EQ(run.err, "");
}

TEST(HostileCommandLines, InvalidUtf8AndLineBreaksInArguments) {
    const std::string bad = "\xff\xfe";
    // Neither byte can occur in UTF-8, so each becomes its own U+FFFD, written here as its three
    // bytes.
    const std::string replaced = "\xef\xbf\xbd\xef\xbf\xbd";
    // out_has and err_has are substrings, but an empty err_has demands an empty standard error.
    // Arguments that start with a dash are skipped even when broken, so "-h\xff" is no help flag
    // and leaves install without packages. A cut-off sequence such as "caf\xc3" gives one
    // replacement character, the overlong "\xc0\xaf" two.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has;
    } cases[] = {
        {{"install", "a\nb", bad, "caf\xc3", "-\xff"}, 0,
         "Packages to install: a\nb, " + replaced + ", caf\xef\xbf\xbd\n", ""},
        {{"uninstall", "\n", "\r\n"}, 0, "Packages to remove: \n, \r\n\n", ""},
        {{bad}, 1, "", "❌ Invalid argument: Unknown command: " + replaced + "\n"},
        {{"status\n"}, 1, "", "❌ Invalid argument: Unknown command: status\n\n"},
        {{"transaction", "status", bad + "\n"}, 0, "Transaction ID: " + replaced + "\n\n", ""},
        {{"transaction", bad}, 1, "Subcommand: " + replaced + "\n",
         "❌ Invalid argument: Unknown subcommand: " + replaced + ". Use --help for usage information.\n"},
        {{"search", "", "\xc0\xaf"}, 0, "Query: " + replaced + "\n", ""},
        {{"install", "-h\xff"}, 1, "", "❌ Invalid argument: No packages specified. Use --help for usage information.\n"},
    };
    for (const auto& c : cases) {
        ClientRun run = run_quillon(c.args, kQuiet);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
        if (c.err_has.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
        EXPECT_TRUE(common::is_valid_utf8(run.out));
        EXPECT_TRUE(common::is_valid_utf8(run.err));
    }
}

// `quillon status` in a mount namespace whose /run holds the OSTree marker,
// with an `ostree` that answers "admin status" from files.
class HugeStatusListing : public testing::Test {
protected:
    void SetUp() override {
        auto probe = common::run_process("unshare", {"-m", "true"});
        // Creating a mount namespace needs privileges that many containers lack; a skip here also
        // keeps the test body from running.
        if (!probe || !probe->succeeded()) GTEST_SKIP() << "no mount namespaces here";
        dir_.write_script("bin/uname", "echo x86_64\n");
        // quillon runs with only the stub directory on PATH.
        std::string files = "'" + dir_.path().string() + "'";
        // The stub answers --version at once and takes everything else from the files that run()
        // writes. cat is named by its full path because PATH holds no real programs, while read
        // and exit are built into the shell; read fills status even when the file has no final
        // newline.
        dir_.write_script("bin/ostree", "case \"$1\" in --version) exit 0;; esac\n"
                                        "/bin/cat " + files + "/out\n"
                                        "/bin/cat " + files + "/err >&2\n"
                                        "read status <" + files + "/status\n"
                                        "exit \"$status\"\n");
    }

    ClientRun run(const std::string& out, const std::string& err, int status) {
        dir_.write("out", out);
        dir_.write("err", err);
        dir_.write("status", std::to_string(status));
        // The tmpfs hides the real /run inside this namespace, so the marker does not touch the
        // machine. PATH changes after mount, which has to be found on the old one, and exec makes
        // the wait status quillon's own.
        std::string script = "set -e\nmount -t tmpfs tmpfs /run\n: >/run/ostree-booted\n"
                             "export PATH='" + (dir_ / "bin").string() + "'\nexec '" QUILLON_BIN "' status\n";
        common::ProcessOptions options;
        options.environment = kQuiet;
        auto result = common::run_process("unshare", {"-m", "/bin/sh", "-c", script}, options);
        ClientRun run;
        if (!result) return run;
        run.out = std::move(result->stdout_data);
        run.err = std::move(result->stderr_data);
        // Death by a signal becomes 128 plus its number, as in a shell: signal 11 gives 139, which
        // no case here expects.
        run.status = WIFEXITED(result->wait_status) ? WEXITSTATUS(result->wait_status) : 128 + WTERMSIG(result->wait_status);
        return run;
    }

    TempDir dir_;
};

constexpr std::size_t kTenMegabytes = 10 << 20;

TEST_F(HugeStatusListing, TenMegabytesOfDeploymentLines) {
    std::string listing;
    std::size_t entries = 0;
    for (std::size_t i = 0; listing.size() < kTenMegabytes; ++i) {
        if (i % 3 == 0) {
            listing += "* ostree=c" + std::to_string(i) + ":debian/13/d" + std::to_string(i) + " \xff\n";
            ++entries;
        } else {
            listing += "  ignored line " + std::to_string(i) + " with no mark\n";
        }
    }
    ClientRun result = run(listing, "", 0);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 500);
    EXPECT_EQ(count(result.out, " (commit: c"), entries);
    EXPECT_NE(result.out.find("\n  ✓ debian/13/d0 (commit: c0)\n  ✓ debian/13/d3 (commit: c3)\n"), std::string::npos);
    // The last deployment has index 3 * (entries - 1), for instance 9 with four entries; ends_with
    // also rules out text after it.
    EXPECT_TRUE(result.out.ends_with("  ✓ debian/13/d" + std::to_string(3 * (entries - 1)) + " (commit: c" +
                                  std::to_string(3 * (entries - 1)) + ")\n"));
    EXPECT_EQ(result.err, "");
}

TEST_F(HugeStatusListing, TenMegabytesOfLinesWithoutAMarkOrOfErrors) {
    std::string junk;
    while (junk.size() < kTenMegabytes) junk += "deployment with no star, line of junk \xc3\n";
    // In the last case the deciding phrase comes after ten megabytes of other errors, so standard
    // error has to be read to its end. That stub fills both streams before it exits, and a reader
    // that drained one pipe first would stall.
    struct Case {
        std::string out, err;
        int status;
        int expected_status;
        std::string out_has, err_is;
    } cases[] = {
        {junk, "", 0, 0, "Deployments:\n  ✓ default (commit: unknown)\n", ""},
        {"", junk, 1, 1, "", "❌ System error: Failed to get OSTree status\n"},
        {junk, junk + "No such file or directory\n", 2, 0, "Deployments:\n  ✓ system (commit: not-ostree)\n", ""},
    };
    for (const auto& c : cases) {
        ClientRun result = run(c.out, c.err, c.status);
        EXPECT_EQ(result.status, c.expected_status) << result.err.substr(0, 500);
        EXPECT_TRUE(result.out.ends_with(c.out_has)) << result.out.substr(0, 500);
        EXPECT_EQ(result.err, c.err_is);
    }
}

}  // namespace
