// quillon whose standard output cannot take what it writes: a full device, a
// closed descriptor, a pipe whose reader has gone. Such a run fails with one
// IO error report; a run whose output is written is not touched.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/client_run.hpp"
#include "support/temp_dir.hpp"

using namespace testing_support;

namespace {

enum class Stdout { Full, Closed, ReaderGone };

const char* name(Stdout target) {
    switch (target) {
        case Stdout::Full: return "/dev/full";
        case Stdout::Closed: return "closed";
        case Stdout::ReaderGone: return "reader gone";
    }
    return "?";
}

ClientRun run_on(Stdout target, const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int fds[2] = {-1, -1};
    switch (target) {
        case Stdout::Full:
            fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            break;
        case Stdout::Closed:
            break;
        case Stdout::ReaderGone:
            if (::pipe2(fds, O_CLOEXEC) == 0) ::close(fds[0]);
            break;
    }
    ClientRun run = run_quillon_with_stdout(args, environment, fds[1]);
    if (fds[1] >= 0) ::close(fds[1]);
    return run;
}

std::string io_report(const std::string& os_error) {
    return "❌ Unexpected error: IO error: failed to write standard output: " + os_error + "\n";
}

// `status` runs `ostree` and `uname`; these stand in for them, and `uname`
// notes what quillon's own descriptors 0 to 2 are while it runs.
class StdoutFailure : public testing::Test {
protected:
    void SetUp() override {
        dir_.write_script("bin/ostree", "exit 0\n");
        dir_.write_script("bin/uname", "/bin/readlink /proc/$PPID/fd/0 /proc/$PPID/fd/1 /proc/$PPID/fd/2 >'" +
                                           (dir_ / "descriptors").string() + "'\necho x86_64\n");
    }

    std::vector<std::string> environment(const std::string& level) const {
        return {"PATH=" + (dir_ / "bin").string(), "NO_COLOR=1", "QUILLON_LOG_LEVEL=" + level};
    }

    TempDir dir_;
};

TEST_F(StdoutFailure, OutputThatCannotBeWrittenFailsTheRun) {
    const std::string full = io_report("No space left on device (os error 28)");
    const std::string closed = io_report("Bad file descriptor (os error 9)");
    const std::string gone = io_report("Broken pipe (os error 32)");
    const std::string unknown = "❌ Invalid argument: Unknown command: frobnicate\n💡 Use --help for usage information\n";
    struct Case {
        std::vector<std::string> args;
        Stdout target;
        std::string err;
    } cases[] = {
        {{"status"}, Stdout::Full, full},
        {{"upgrade"}, Stdout::Full, full},
        {{"install", "--help"}, Stdout::Full, full},
        {{"--help"}, Stdout::Full, full},
        {{}, Stdout::Full, full},
        {{"--version"}, Stdout::Full, full},
        {{"status"}, Stdout::Closed, closed},
        {{"help"}, Stdout::Closed, closed},
        {{"upgrade"}, Stdout::ReaderGone, gone},
        {{"-V"}, Stdout::ReaderGone, gone},
        {{"install", "vim"}, Stdout::ReaderGone, gone},
        // A run that has failed already keeps its own report, the only one.
        {{"frobnicate"}, Stdout::Full, unknown},
        {{"frobnicate"}, Stdout::Closed, unknown},
        {{"frobnicate"}, Stdout::ReaderGone, unknown},
    };
    // With log lines the first write that fails is a log line; without, the
    // text or report itself.
    for (const char* level : {"info", "off"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", stdout " << name(c.target) << ", args "
                                            << testing::PrintToString(c.args));
            ClientRun run = run_on(c.target, c.args, environment(level));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.err);
        }
    }
}

TEST_F(StdoutFailure, ClosedStandardOutputIsNotHandedToWhatQuillonOpens) {
    ClientRun run = run_on(Stdout::Closed, {"status"}, environment("off"));
    EXPECT_EQ(run.status, 1);
    std::string descriptors = read_file(dir_ / "descriptors");
    EXPECT_TRUE(descriptors.starts_with("/dev/null\n/dev/null\npipe:")) << descriptors;
}

TEST_F(StdoutFailure, WrittenOutputIsUnchanged) {
    ClientRun run = run_quillon({"upgrade"}, environment("info"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(mask_timestamps(run.out),
              "<TS>  INFO main ThreadId(01) quillon::lib::logging: Logging system initialized with level: info\n"
              "<TS>  INFO main ThreadId(01) quillon: quillon starting with enhanced logging...\n"
              "🚀 System Upgrade\n=================\nMode: Full upgrade\n"
              "Status: Placeholder implementation\nNext: Implement real upgrade logic\n"
              "<TS>  INFO main ThreadId(01) quillon: quillon completed successfully\n");
}

// A non-blocking pipe that is full only asks for patience: all of a long
// report arrives once the reader catches up.
TEST_F(StdoutFailure, NonBlockingPipeGetsTheWholeReport) {
    std::vector<std::string> args = {"install"};
    std::string packages;
    for (int i = 0; i < 50'000; ++i) {
        args.push_back("package" + std::to_string(i));
        packages += (i ? ", " : "") + args.back();
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string out;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    });
    ClientRun run = run_quillon_with_stdout(args, environment("off"), fds[1]);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string expected = "📦 Install Packages\n===================\nPackages to install: " + packages +
                                 "\nStatus: Placeholder implementation\nNext: Implement real package installation logic\n";
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

}  // namespace
