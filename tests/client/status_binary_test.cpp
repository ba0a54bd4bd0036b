// `quillon status` as a whole, in a mount namespace of its own where fixture
// files stand in for the system's and /run holds the OSTree marker or not.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/wait.h>

#include "common/process.hpp"
#include "support/client_run.hpp"
#include "support/temp_dir.hpp"

using testing_support::client_environment;
using testing_support::ClientRun;
using testing_support::mask_timestamps;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Makes text one single-quoted shell word. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What one run finds around it. An absent fixture leaves the machine's own file in view.
struct Scene {
    std::optional<std::string> os_release, proc_version, proc_cmdline;  // fixture contents
    bool marker = false;
    std::optional<std::string> path;  // quillon's search path; the test's own when absent
    bool odd_signals = false;         // started with signals ignored and blocked
};

// Runs the real client under `unshare -m`, so the mounts made for it stay out of the machine's own
// namespace and go away with the run.
class StatusBinary : public testing::Test {
protected:
    void SetUp() override {
        // Creating a mount namespace needs privileges that a build machine may not grant. A probe
        // that cannot start and one that fails both skip the test.
        auto probe = common::run_process("unshare", {"-m", "true"});
        if (!probe || !probe->succeeded()) GTEST_SKIP() << "no mount namespaces here";
    }

    // Writes a shell script that lays out the scene and then becomes the client. Logging is off by
    // default, which leaves only the report in the output and lets a test compare it without
    // masking timestamps.
    ClientRun run(const Scene& scene, const std::vector<std::string>& extra_env = {"QUILLON_LOG_LEVEL=off"}) {
        // A mount that fails ends the script here, before the client could report on the machine's
        // real files.
        std::string script = "set -e\n";
        auto bind = [&](const std::optional<std::string>& contents, const char* name, const char* target) {
            if (!contents) return;
            script += "mount --bind " + quoted(dir_.write(name, *contents).string()) + " " + target + "\n";
        };
        bind(scene.os_release, "os-release", "/etc/os-release");
        bind(scene.proc_version, "version", "/proc/version");
        bind(scene.proc_cmdline, "cmdline", "/proc/cmdline");
        // The empty /run hides a marker the machine itself may have, so scene.marker alone decides
        // whether there is one.
        script += "mount -t tmpfs tmpfs /run\n";
        if (scene.marker) script += ": >/run/ostree-booted\n";
        // Comes after the mounts: with the stub directory as the whole search path, the shell
        // would no longer find `mount`.
        if (scene.path) script += "export PATH=" + quoted(*scene.path) + "\n";
        // With exec the client takes the shell's place, so the wait status read below is the
        // client's own.
        script += "exec " + (scene.odd_signals ? quoted(ODD_SIGNALS_BIN) + " " : "") + quoted(QUILLON_BIN) + " status\n";

        std::vector<std::string> env = client_environment();
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        common::ProcessOptions options;
        options.environment = env;
        auto result = common::run_process("unshare", {"-m", "/bin/sh", "-c", script}, options);
        ClientRun run;
        if (!result) return run;
        run.out = result->stdout_data;
        run.err = result->stderr_data;
        // Death by a signal becomes -1, which no exit status can equal, so it never passes for an
        // expected 0 or 1.
        run.status = WIFEXITED(result->wait_status) ? WEXITSTATUS(result->wait_status) : -1;
        return run;
    }

    // A directory with stub `uname` and, when given its answer, stub `ostree`.
    std::string stubs(std::optional<std::string> admin_status_script) {
        dir_.write_script("bin/uname", "echo riscv64\n");
        if (admin_status_script) {
            // The stub answers --version with success by itself; any other call runs the given
            // script. Such scripts should keep to shell builtins like echo and printf, as the
            // search path holds nothing but the stubs.
            dir_.write_script("bin/ostree", "case \"$1\" in --version) exit 0;; esac\n" + *admin_status_script);
        }
        // Used as the whole search path, so without an answer script there is no `ostree` to be
        // found at all.
        return (dir_ / "bin").string();
    }

    // Each test has its own fixture object and so its own directory, which lasts through all the
    // runs of that test.
    TempDir dir_;
};

// Only the third line may win: the first is indented, the second has another key, and the fourth
// comes after a match. The expected report keeps its single quotes and the "=" in its value.
const std::string kFixtureOs = " PRETTY_NAME=\"Indented\"\nNAME=x\nPRETTY_NAME='Fixture OS 1.0 (a=b)'\nPRETTY_NAME=\"Later\"\n";
const std::string kHeader = "📊 System Status\n================\n";

}  // namespace

TEST_F(StatusBinary, ReportFromFixturesAndStubs) {
    // The second listing line holds "ostree=" twice, and the report must take def456 from the
    // later one. The third has nothing after the colon, so its id prints as empty.
    Scene scene{kFixtureOs, "Linux version 6.1.0-fixture (builder) #1\n", " root=/dev/fixture ro \n", true,
                stubs("printf '* ostree=abc123:debian/13/x86_64\\n  ostree=x ostree=def456:debian/12/x86_64\\n"
                      "* ostree=fed789:\\n'\n")};
    // The empty extra environment leaves the log level at info, so log lines frame the report. The
    // call needs this-> because the new variable hides the method of the same name.
    ClientRun run = this->run(scene, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(mask_timestamps(run.out),
              "<TS>  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: info\n"
              "<TS>  INFO main ThreadId(01) quillon: quillon starting with enhanced logging...\n" +
                  kHeader +
                  "OS: 'Fixture OS 1.0 (a=b)'\n"
                  "Kernel: 6.1.0-fixture\n"
                  "Architecture: riscv64\n"
                  "Kernel Command Line: root=/dev/fixture ro\n"
                  "\n"
                  "Deployments:\n"
                  "  ✓ debian/13/x86_64 (commit: abc123)\n"
                  "    debian/12/x86_64 (commit: def456)\n"
                  "  ✓  (commit: fed789)\n"
                  "<TS>  INFO main ThreadId(01) quillon: quillon completed successfully\n");
}

// A parent that leaves SIGCHLD and SIGTERM ignored and SIGTERM and SIGUSR1
// blocked changes nothing: the children still count as run.
TEST_F(StatusBinary, SignalsItIsStartedWithChangeNothing) {
    Scene scene{kFixtureOs, "Linux version 6.1.0-fixture (builder) #1\n", "ro\n", true,
                stubs("printf '* ostree=abc123:debian/13/x86_64\\n'\n")};
    ClientRun plain = run(scene);
    scene.odd_signals = true;
    ClientRun odd = run(scene);
    EXPECT_EQ(plain.status, 0) << plain.err;
    // Shows that the plain run really listed the deployment; otherwise two runs failing alike
    // would satisfy the comparisons below.
    EXPECT_NE(plain.out.find("  ✓ debian/13/x86_64 (commit: abc123)\n"), std::string::npos) << plain.out;
    EXPECT_EQ(odd.out, plain.out);
    EXPECT_EQ(odd.err, plain.err);
    EXPECT_EQ(odd.status, plain.status);
}

TEST_F(StatusBinary, RealProgramsOnATraditionalSystem) {
    // On such a machine the real `ostree` could list real deployments instead of finding no
    // sysroot.
    if (fs::exists("/ostree")) GTEST_SKIP() << "this machine is booted from OSTree";
    // The scene sets no search path, so the client runs the real `uname` too and must report the
    // same machine name.
    auto uname = common::run_process("uname", {"-m"});
    ASSERT_TRUE(uname.has_value());
    std::string architecture = uname->stdout_data.substr(0, uname->stdout_data.find('\n'));
    std::string report_tail = "Architecture: " + architecture +
                              "\n"
                              "Kernel Command Line: quiet\n"
                              "\n"
                              "Deployments:\n"
                              "  ✓ system (commit: not-ostree)\n";
    // Without the marker `ostree admin status` is not run; with it, the real
    // program finds no sysroot and that counts as a traditional system too.
    for (bool marker : {false, true}) {
        // "Linux version" has no third word to serve as the kernel release, hence "Unknown" below.
        // With no stubs, a real `ostree` has to be installed.
        Scene scene{"PRETTY_NAME=\"Fixture\"\n", "Linux version\n", "quiet\n", marker, std::nullopt};
        ClientRun run = this->run(scene);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, kHeader + "OS: Fixture\nKernel: Unknown\n" + report_tail) << "marker " << marker;
    }
}

TEST_F(StatusBinary, NoOstreeProgram) {
    // The marker is present, yet the missing program decides the report. The kernel files stay
    // unbound because this report shows nothing from them.
    Scene scene{kFixtureOs, std::nullopt, std::nullopt, true, stubs(std::nullopt)};
    ClientRun run = this->run(scene);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader +
                           "OSTree: Not available\n"
                           "Status: Placeholder implementation\n"
                           "Next: Implement real OSTree integration\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(StatusBinary, ListingFailures) {
    // In turn: an error about the missing repository counts as a traditional system, another error
    // fails the run, and a successful listing without a usable line gives the default entry.
    // "OSTREE=" in capitals does not count as "ostree=".
    struct Case {
        std::string script;
        int status;
        std::string deployments_or_error;
    } cases[] = {
        {"echo 'error: opendir(ostree/repo): No such file or directory' >&2; exit 1\n", 0,
         "  ✓ system (commit: not-ostree)\n"},
        {"echo 'error: Permission denied' >&2; exit 1\n", 1, "Failed to get OSTree status"},
        {"echo '* debian 3c4b5e.0'; echo '  OSTREE=a:b'\n", 0, "  ✓ default (commit: unknown)\n"},
    };
    for (const auto& c : cases) {
        Scene scene{"PRETTY_NAME=Plain\n", "Linux version 6.1\n", "ro\n", true, stubs(c.script)};
        // At level error a successful run logs nothing, while a failed one still shows its ERROR
        // event.
        ClientRun run = this->run(scene, {"QUILLON_LOG_LEVEL=error"});
        EXPECT_EQ(run.status, c.status) << c.script << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.out, kHeader +
                                   "OS: Plain\nKernel: 6.1\nArchitecture: riscv64\nKernel Command Line: ro\n\n"
                                   "Deployments:\n" +
                                   c.deployments_or_error);
            EXPECT_EQ(run.err, "");
        } else {
            // The header is already out when the listing fails, but no system line follows it. The
            // failure shows up twice, as a log event here and as the report on standard error.
            EXPECT_EQ(mask_timestamps(run.out),
                      kHeader + "<TS> ERROR main ThreadId(01) quillon: quillon failed with exit code 1: System error: " +
                          c.deployments_or_error + "\n");
            EXPECT_EQ(run.err, "❌ System error: " + c.deployments_or_error + "\n");
        }
    }
}
