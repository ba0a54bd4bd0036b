// The status command against stub `ostree` and `uname` programs and fixture files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "commands/system/status.hpp"
#include "support/capture.hpp"
#include "support/help_texts.hpp"
#include "support/temp_dir.hpp"

using namespace quillon;
using testing_support::capture_stdout;
using testing_support::help_text;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct OstreeStub {
    int version_status = 0;
    std::string admin_out;
    std::string admin_err;
    int admin_status = 0;
    bool killed = false;             // `admin status` ends by a signal
    bool gone_after_probes = false;  // deleted once it has answered --version twice
};

OstreeStub answers(std::string out, std::string err = "", int status = 0) {
    OstreeStub stub;
    stub.admin_out = std::move(out);
    stub.admin_err = std::move(err);
    stub.admin_status = status;
    return stub;
}
OstreeStub fails(std::string err) { return answers("", std::move(err), 1); }
OstreeStub killed() {
    OstreeStub stub;
    stub.killed = true;
    return stub;
}
OstreeStub vanishing() {
    OstreeStub stub;
    stub.gone_after_probes = true;
    return stub;
}
OstreeStub probe_status(int status) {
    OstreeStub stub;
    stub.version_status = status;
    return stub;
}

// A search path that holds only the stubs a test puts there; every start of a
// stub is recorded, one line each, in calls().
class StubSystem : public testing::Test {
protected:
    // The real search path is saved and replaced, so a program without a stub cannot be started by
    // name. Fixture files get usable defaults; the OSTree marker and the stubs do not exist until
    // a test makes them.
    void SetUp() override {
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        fs::create_directories(dir_ / "bin");
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);
        paths_ = {(dir_ / "os-release").string(), (dir_ / "version").string(), (dir_ / "cmdline").string(),
                  (dir_ / "ostree-booted").string()};
        dir_.write("os-release", "PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\n");
        dir_.write("version", "Linux version 6.12.9-amd64 (debian-kernel@lists.debian.org) #1 SMP\n");
        dir_.write("cmdline", "BOOT_IMAGE=/vmlinuz root=UUID=1234 ro quiet\n");
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would inherit the stub
        // path. A PATH that was unset before is unset again, not left empty.
        if (saved_path_)
            ::setenv("PATH", saved_path_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

    // Writes a script with one branch for --version and one for admin. Its answers go through
    // files, so they may hold quotes or odd bytes, but the directory is put in unquoted and must
    // have no spaces.
    void ostree(const OstreeStub& stub) {
        dir_.write("admin.out", stub.admin_out);
        dir_.write("admin.err", stub.admin_err);
        std::string d = dir_.path().string();
        // $$ is the shell that runs the script, so it kills itself and leaves a signal instead of
        // an exit status.
        std::string admin = stub.killed ? "kill -9 $$\n"
                                        : "/bin/cat " + d + "/admin.out\n/bin/cat " + d + "/admin.err >&2\nexit " +
                                              std::to_string(stub.admin_status) + "\n";
        std::string probe = "exit " + std::to_string(stub.version_status) + "\n";
        if (stub.gone_after_probes) {
            // The first --version leaves the file probed, the second finds it and deletes the
            // script through $0. The running shell still answers that second probe; the next start
            // finds no program.
            probe = "if [ -e " + d + "/probed ]; then /bin/rm \"$0\"; else : >" + d + "/probed; fi\n" + probe;
        }
        // The call is logged before the branch, so a start that fails or is killed is counted too.
        dir_.write_script("bin/ostree", "echo \"ostree $*\" >>" + d + "/calls\ncase \"$1\" in\n--version)\n" + probe +
                                            ";;\nadmin)\n" + admin + ";;\nesac\n");
    }
    void uname(const std::string& body) {
        dir_.write_script("bin/uname", "echo \"uname $*\" >>" + dir_.path().string() + "/calls\n" + body);
    }
    void booted() { dir_.write("ostree-booted", ""); }
    std::string calls() const { return fs::exists(dir_ / "calls") ? read_file(dir_ / "calls") : ""; }

    TempDir dir_;
    SystemPaths paths_;

private:
    std::optional<std::string> saved_path_;
};

const std::string kHeader = "📊 System Status\n================\n";

DeploymentInfo entry(std::string id, std::string commit, std::string version, bool booted) {
    return {std::move(id), std::move(commit), std::move(version), booted};
}

}  // namespace

TEST(StatusParse, DeploymentLines) {
    // booted is handed through and not read from the line. The second word has to begin with
    // ostree= in lower case and to hold a colon; its first part is the commit, the second the id,
    // and later parts are dropped, so a:b:c gives commit a and id b. The version is the first two
    // parts of the id between slashes, debian/13 from debian/13/x86_64, or unknown without a
    // slash.
    struct Case {
        // Unicode white space such as U+3000 separates words, and a byte that is not UTF-8 becomes
        // U+FFFD instead of spoiling the line.
        std::string line;
        bool booted;
        std::optional<DeploymentInfo> expected;
    } cases[] = {
        {"* ostree=abc123:debian/13/x86_64", true, entry("debian/13/x86_64", "abc123", "debian/13", true)},
        {"* ostree=abc123", true, std::nullopt},
        {"* ostree=abc123:", true, entry("", "abc123", "unknown", true)},
        {"* ostree=:debian", true, entry("debian", "", "unknown", true)},
        {"* ostree=a:b:c", true, entry("b", "a", "unknown", true)},
        {"* ostree=a:debian/", true, entry("debian/", "a", "debian/", true)},
        {"* ostree=a:/x/y", true, entry("/x/y", "a", "/x", true)},
        {"  *\t ostree=a:b/c  (pending) *", true, entry("b/c", "a", "b/c", true)},
        {"*\u3000ostree=a:b", true, entry("b", "a", "unknown", true)},
        {"x ostree=a:b", false, entry("b", "a", "unknown", false)},
        {"*ostree=a:b", true, std::nullopt},
        {"ostree=a:b", false, std::nullopt},
        {"* OSTREE=a:b", true, std::nullopt},
        {"* debian 3c4b5e.0 (staged)", true, std::nullopt},
        {"", true, std::nullopt},
        {"* ostree=a\xff:b", true, entry("b", "a\xEF\xBF\xBD", "unknown", true)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_deployment_line(c.line, c.booted), c.expected) << c.line;
}

using StatusListing = StubSystem;

TEST_F(StatusListing, OutcomesOfOstreeAdminStatus) {
    struct Case {
        std::string name;
        bool have_ostree;
        bool marker;
        // A non-zero exit throws away what was printed, even a good line such as "* ostree=a:b",
        // while text on standard error does no harm when the exit status is 0.
        OstreeStub stub;
        // In the row "lines in order" a line is considered when it holds a star or when its first
        // word begins with ostree=. c6 is dropped for having neither and c5 because no second word
        // follows; the star that ends the c7 line marks it as booted.
        std::expected<std::vector<DeploymentInfo>, std::string> expected;
        std::string calls;
    } cases[] = {
        {"no ostree", false, true, {}, std::unexpected("OSTree not available on this system"), ""},
        {"no marker",
         true,
         false,
         {},
         std::vector{entry("system", "not-ostree", "traditional", true)},
         "ostree --version\n"},
        {"no sysroot", true, true, fails("error: loading sysroot: opendir(ostree/repo): No such file or directory\n"),
         std::vector{entry("system", "not-ostree", "traditional", true)}, "ostree --version\nostree admin status\n"},
        {"other failure", true, true, answers("* ostree=a:b\n", "error: permission denied\n", 1),
         std::unexpected("Failed to get OSTree status"), "ostree --version\nostree admin status\n"},
        {"killed", true, true, killed(), std::unexpected("Failed to get OSTree status"),
         "ostree --version\nostree admin status\n"},
        {"nothing parsed", true, true,
         answers("* debian 3c4b5e.0\n    origin refspec: debian/13\nOSTREE=x:y\n* ostree=abc123\n"),
         std::vector{entry("default", "unknown", "unknown", true)}, "ostree --version\nostree admin status\n"},
        {"empty output",
         true,
         true,
         {},
         std::vector{entry("default", "unknown", "unknown", true)},
         "ostree --version\nostree admin status\n"},
        {"lines in order", true, true,
         answers("* ostree=c1:debian/13/x86_64\r\n"
                 "    origin refspec: debian/13\n"
                 "* ostree=c2:ubuntu/25.04\n"
                 "   ostree=c3:a ostree=c4:old/1\n"
                 "  ostree=c5:alone\n"
                 "  x ostree=c6:skipped/1\n"
                 "  ostree=x:y ostree=c7:mid/1 *\n"
                 "* ostree=abc123:\n",
                 "warning: anything at all\n"),
         std::vector{entry("debian/13/x86_64", "c1", "debian/13", true),
                     entry("ubuntu/25.04", "c2", "ubuntu/25.04", true), entry("old/1", "c4", "old/1", false),
                     entry("mid/1", "c7", "mid/1", true), entry("", "abc123", "unknown", true)},
         "ostree --version\nostree admin status\n"},
        {"probe fails with a status", true, false, probe_status(3),
         std::vector{entry("system", "not-ostree", "traditional", true)}, "ostree --version\n"},
    };
    for (const auto& c : cases) {
        // Cases share one directory, so the log, stub and marker of the previous one must go
        // first. Removing a file that is not there is no error for fs::remove.
        fs::remove(dir_ / "calls");
        fs::remove(dir_ / "bin/ostree");
        fs::remove(paths_.ostree_booted);
        if (c.have_ostree) ostree(c.stub);
        if (c.marker) booted();
        auto listed = list_deployments(paths_.ostree_booted);
        if (c.expected) {
            ASSERT_TRUE(listed.has_value()) << c.name << ": " << client_error_display(listed.error());
            EXPECT_EQ(*listed, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(listed.has_value()) << c.name;
            EXPECT_EQ(listed.error().category(), ClientError::Category::System) << c.name;
            EXPECT_EQ(listed.error().message(), c.expected.error()) << c.name;
        }
        // Starts are compared along with the result: without the marker admin status must not be
        // run, and with no program the log stays empty.
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
}

TEST_F(StatusListing, OstreeThatCannotBeStartedForTheListing) {
    ostree(vanishing());
    booted();
    // The first probe leaves the stub in place; the second removes it.
    ASSERT_TRUE(is_ostree_available());
    // list_deployments makes its own --version probe, which is the second and deletes the stub.
    // The start of admin status then fails with error 2, and the message carries the system's
    // text, which a mere non-zero exit does not add.
    auto listed = list_deployments(paths_.ostree_booted);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(), "Failed to get OSTree status: No such file or directory (os error 2)");
}

using StatusInfo = StubSystem;

TEST_F(StatusInfo, OperatingSystemName) {
    // A match has to begin at the start of the line, and the first one wins. Double quotes are
    // stripped from both ends, however many, but not from the middle: ""x"y"" gives x"y. They stay
    // when a space stands outside them. An empty value is a value, while a missing key, a missing
    // file or bad UTF-8 gives Unknown.
    struct Case {
        std::optional<std::string> contents;  // nullopt: no file
        std::string os;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {" PRETTY_NAME=\"Indented\"\nPRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "First"},
        {"PRETTY_NAME='Single quoted'\n", "'Single quoted'"},
        {"PRETTY_NAME=\"a=b c\"\n", "a=b c"},
        {"PRETTY_NAME=\n", ""},
        {"PRETTY_NAME=\"\"x\"y\"\"\n", "x\"y"},
        {"PRETTY_NAME= \"spaced\" \n", " \"spaced\" "},
        {"PRETTY_NAME=\"Windows line\"\r\n", "Windows line"},
        {"PRETTY_NAME=\"No newline\"", "No newline"},
        {"pretty_name=\"lower\"\nNAME=x\n", "Unknown"},
        {"", "Unknown"},
        {"PRETTY_NAME=\"bad \xff\"\n", "Unknown"},
        {std::nullopt, "Unknown"},
    };
    uname("echo x86_64\n");
    for (const auto& c : cases) {
        fs::remove(paths_.os_release);
        if (c.contents) dir_.write("os-release", *c.contents);
        EXPECT_EQ(read_system_info(paths_).os, c.os) << c.contents.value_or("(missing)");
    }
}

TEST_F(StatusInfo, KernelReleaseAndCommandLine) {
    // The kernel release is the third word of the file, wherever the line breaks fall; with just
    // two words it is Unknown. The command line is trimmed, including the no-break space U+00A0,
    // and an empty file gives an empty string, not Unknown. One bad byte makes the whole file
    // count as unreadable.
    struct Case {
        std::optional<std::string> version, cmdline;
        std::string kernel, kernel_cmdline;
    } cases[] = {
        {"Linux version 6.1.0-28-amd64 (x) #1\n", "BOOT_IMAGE=/vmlinuz ro quiet\n", "6.1.0-28-amd64",
         "BOOT_IMAGE=/vmlinuz ro quiet"},
        {"Linux version\n", "\t root=/dev/vda \u00a0\n", "Unknown", "root=/dev/vda"},
        {"  Linux\t\tversion\n  6.12  ", "", "6.12", ""},
        {"Linux version 6.1\xff", "ro \xff", "Unknown", "Unknown"},
        {std::nullopt, std::nullopt, "Unknown", "Unknown"},
    };
    uname("echo x86_64\n");
    for (const auto& c : cases) {
        fs::remove(paths_.proc_version);
        fs::remove(paths_.proc_cmdline);
        if (c.version) dir_.write("version", *c.version);
        if (c.cmdline) dir_.write("cmdline", *c.cmdline);
        SystemInfo info = read_system_info(paths_);
        EXPECT_EQ(info.kernel, c.kernel) << c.version.value_or("(missing)");
        EXPECT_EQ(info.kernel_cmdline, c.kernel_cmdline) << c.cmdline.value_or("(missing)");
    }
}

TEST_F(StatusInfo, Architecture) {
    // The output of uname is used whatever its exit status, trimmed at both ends. A bad byte is
    // replaced here, where the files above give Unknown, and empty output stays empty; Unknown is
    // kept for a program that cannot be started.
    struct Case {
        std::optional<std::string> script;  // nullopt: no uname on the search path
        std::string architecture;
    } cases[] = {
        {"printf '  aarch64 \\n\\n'\n", "aarch64"},
        {"echo riscv64; echo oops >&2; exit 1\n", "riscv64"},
        {"printf 'x86_\\377\\n'\n", "x86_\xEF\xBF\xBD"},
        {"exit 0\n", ""},
        {std::nullopt, "Unknown"},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "bin/uname");
        fs::remove(dir_ / "calls");
        if (c.script) uname(*c.script);
        EXPECT_EQ(read_system_info(paths_).architecture, c.architecture) << c.script.value_or("(missing)");
        EXPECT_EQ(calls(), c.script ? "uname -m\n" : "");
    }
}

using StatusReport = StubSystem;

namespace {

struct Ran {
    std::string out;
    CommandResult result;
};

Ran run_status(const SystemPaths& paths, const Args& args) {
    StatusCommand command(paths);
    CommandResult result;
    std::string out = capture_stdout([&] { result = command.execute(args); });
    return {out, std::move(result)};
}

}  // namespace

TEST_F(StatusReport, FullReport) {
    ostree(
        answers("* ostree=abc123:debian/13/x86_64\n  ostree=x ostree=def456:debian/12/x86_64\n"
                "* ostree=fed789:\n"));
    uname("echo x86_64\n");
    booted();
    for (const Args& args : {Args{}, Args{"--verbose", "extra"}}) {
        fs::remove(dir_ / "calls");
        Ran ran = run_status(paths_, args);
        ASSERT_TRUE(ran.result.has_value());
        EXPECT_EQ(ran.out, kHeader +
                               "OS: Debian GNU/Linux 13 (trixie)\n"
                               "Kernel: 6.12.9-amd64\n"
                               "Architecture: x86_64\n"
                               "Kernel Command Line: BOOT_IMAGE=/vmlinuz root=UUID=1234 ro quiet\n"
                               "\n"
                               "Deployments:\n"
                               "  ✓ debian/13/x86_64 (commit: abc123)\n"
                               "    debian/12/x86_64 (commit: def456)\n"
                               "  ✓  (commit: fed789)\n");
        // The first --version decides whether there is a report at all; the second comes from
        // list_deployments, which probes for itself.
        EXPECT_EQ(calls(), "ostree --version\nuname -m\nostree --version\nostree admin status\n");
    }
}

TEST_F(StatusReport, TraditionalSystem) {
    ostree({});
    // ID=debian is no PRETTY_NAME, the version file has two words, the command line is gone and
    // uname has no stub, so four fields come out as Unknown.
    dir_.write("os-release", "ID=debian\n");
    dir_.write("version", "Linux version\n");
    fs::remove(paths_.proc_cmdline);
    Ran ran = run_status(paths_, {});
    ASSERT_TRUE(ran.result.has_value());
    EXPECT_EQ(ran.out, kHeader +
                           "OS: Unknown\n"
                           "Kernel: Unknown\n"
                           "Architecture: Unknown\n"
                           "Kernel Command Line: Unknown\n"
                           "\n"
                           "Deployments:\n"
                           "  ✓ system (commit: not-ostree)\n");
    // No admin status follows, since the marker is missing; the failed start of uname leaves no
    // line.
    EXPECT_EQ(calls(), "ostree --version\nostree --version\n");
}

TEST_F(StatusReport, NoOstreeProgram) {
    uname("echo x86_64\n");
    // The marker does not help without the program. The command still succeeds and starts nothing,
    // not even the uname that is there.
    booted();
    Ran ran = run_status(paths_, {});
    ASSERT_TRUE(ran.result.has_value());
    EXPECT_EQ(ran.out, kHeader +
                           "OSTree: Not available\n"
                           "Status: Placeholder implementation\n"
                           "Next: Implement real OSTree integration\n");
    EXPECT_EQ(calls(), "");
}

TEST_F(StatusReport, FailedListingStopsAfterTheUnderline) {
    struct Case {
        OstreeStub stub;
        std::string message;
    } cases[] = {
        {fails("error: some other problem\n"), "Failed to get OSTree status"},
        {vanishing(), "Failed to get OSTree status: No such file or directory (os error 2)"},
    };
    uname("echo x86_64\n");
    booted();
    for (const auto& c : cases) {
        // The vanishing stub counts its probes by this file, so it has to start without one.
        // Writing the stub anew also brings back one that deleted itself.
        fs::remove(dir_ / "probed");
        ostree(c.stub);
        Ran ran = run_status(paths_, {});
        // System details are printed after the listing has succeeded, so a failure leaves just the
        // header.
        EXPECT_EQ(ran.out, kHeader);
        ASSERT_FALSE(ran.result.has_value());
        EXPECT_EQ(client_error_display(ran.result.error()), "System error: " + c.message);
    }
}

TEST_F(StatusReport, HelpReadsAndRunsNothing) {
    ostree({});
    uname("echo x86_64\n");
    const std::string help(help_text("status"));
    // A help flag counts at any position, here also between two other arguments.
    for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--verbose", "-h", "x"}}) {
        Ran ran = run_status(paths_, args);
        ASSERT_TRUE(ran.result.has_value());
        EXPECT_EQ(ran.out, help);
    }
    // Checked after all three runs: help is printed without starting a program, not even the
    // --version probe.
    EXPECT_EQ(calls(), "");
    StatusCommand command;
    EXPECT_EQ(command.name(), "status");
    EXPECT_EQ(command.description(), "Get the version of the booted system");
    EXPECT_EQ(capture_stdout([&] { command.show_help(); }), help);
}
