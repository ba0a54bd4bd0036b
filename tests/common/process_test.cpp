#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/process.hpp"
#include "support/seccomp.hpp"
#include "support/proc_status.hpp"
#include "support/temp_dir.hpp"

using namespace common;
using testing_support::signal_bit;
using testing_support::signal_mask;
using namespace std::chrono_literals;

namespace {

struct BackgroundRun {
    std::expected<ProcessResult, int> result;
    bool ended_before_release = false;
};

// Runs `sh -c '(BACKGROUND) & BODY'`: the child leaves a background process
// that holds both of its pipes. The background sees the path of a file as $1
// and may wait for it to go away; the test removes it once the run has ended,
// or after ten seconds when the run is still waiting for the background.
BackgroundRun run_leaving_background(const std::string& background, const std::string& body) {
    testing_support::TempDir dir;
    auto hold = dir.write("hold", "");
    auto run = std::async(std::launch::async, [&] {
        return run_process("sh", {"-c", "(" + background + ") &\n" + body, "sh", hold.string()});
    });
    BackgroundRun outcome;
    outcome.ended_before_release = run.wait_for(10s) == std::future_status::ready;
    std::filesystem::remove(hold);
    outcome.result = run.get();
    return outcome;
}

constexpr char kWaitForRelease[] = "while [ -e \"$1\" ]; do sleep 0.05; done";

}  // namespace

TEST(RunProcess, CapturesBothStreamsAndStatus) {
    auto r = run_process("sh", {"-c", "printf out; printf err >&2; exit 3"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_data, "out");
    EXPECT_EQ(r->stderr_data, "err");
    EXPECT_TRUE(WIFEXITED(r->wait_status));
    EXPECT_EQ(WEXITSTATUS(r->wait_status), 3);
    EXPECT_FALSE(r->succeeded());
    EXPECT_TRUE(run_process("true", {})->succeeded());
}

TEST(RunProcess, ArgumentsReachTheChildUnchanged) {
    std::vector<std::string> args = {"-c", "for a; do printf '[%s]' \"$a\"; done", "sh", "", "-x", "a b", "'\"$HOME\""};
    auto r = run_process("sh", args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_data, "[][-x][a b]['\"$HOME\"]");
}

// Whatever the parent ignores or blocks, the child starts with every signal
// at its default action and none blocked; its standard input is the null
// device. The child reads its own state: a shell would show its own instead,
// which it changes itself while it forks.
TEST(RunProcess, StdinIsNullAndSignalsAreAtTheirDefaults) {
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto old_term = std::signal(SIGTERM, SIG_IGN);
    auto old_usr2 = std::signal(SIGUSR2, SIG_IGN);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    auto r = run_process(OWN_STATUS_BIN, {});
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    std::signal(SIGUSR2, old_usr2);
    std::signal(SIGTERM, old_term);
    std::signal(SIGPIPE, old_pipe);
    ASSERT_TRUE(r);
    const std::string& status = r->stderr_data;
    EXPECT_NE(status.find("\nStdin:\t/dev/null\n"), std::string::npos) << status;
    EXPECT_EQ(signal_mask(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(signal_mask(status, "SigIgn") & (signal_bit(SIGPIPE) | signal_bit(SIGTERM) | signal_bit(SIGUSR2)), 0u)
        << status;
}

TEST(RunProcess, SignalEndIsFailure) {
    auto r = run_process("sh", {"-c", "echo dying >&2; kill -KILL $$"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(WIFSIGNALED(r->wait_status));
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->stderr_data, "dying\n");
}

TEST(RunProcess, LargeOutputOnBothPipesDoesNotStall) {
    auto r = run_process("sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; "
                                      "head -c 3000000 /dev/zero"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_data.size(), 6000000u);
    EXPECT_EQ(r->stderr_data.size(), 3000000u);
}

// Only the first bytes of each pipe are kept; the rest is read all the same,
// so a child that writes far more still runs to its end.
TEST(RunProcess, KeepsAtMostTheFirstBytesOfEachPipe) {
    const std::string both = "seq 1 300000; seq 1000000 1300000 >&2; seq 1 300000";
    auto whole = run_process("sh", {"-c", both});
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->stdout_data.size(), 3000000u);
    struct Case {
        std::size_t limit;
        std::string body;
        std::string out, err;
        int status;
    } cases[] = {
        {0, both + "; exit 3", "", "", 3},
        {1000, both, whole->stdout_data.substr(0, 1000), whole->stderr_data.substr(0, 1000), 0},
        {whole->stdout_data.size(), both, whole->stdout_data, whole->stderr_data, 0},
        {whole->stderr_data.size(), both, whole->stdout_data.substr(0, whole->stderr_data.size()),
         whole->stderr_data, 0},
        // 100 MB on standard error and nothing kept beyond 16 bytes.
        {16, "head -c 100000000 /dev/zero | tr '\\0' e >&2; printf 'out'", "out", std::string(16, 'e'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        ProcessOptions options;
        options.keep_at_most = c.limit;
        auto r = run_process("sh", {"-c", c.body}, options);
        ASSERT_TRUE(r) << os_error_text(r.error());
        EXPECT_EQ(r->stdout_data.size(), c.out.size());
        EXPECT_TRUE(r->stdout_data == c.out) << r->stdout_data.substr(0, 100);
        EXPECT_TRUE(r->stderr_data == c.err) << r->stderr_data.substr(0, 100);
        EXPECT_EQ(WIFEXITED(r->wait_status) ? WEXITSTATUS(r->wait_status) : -1, c.status);
    }
}

// What is still queued in the pipes when the child's end is seen is cut the
// same way. To be sure that the run finds it there, the child stops the
// process that runs it before it writes, and a process it leaves behind
// (holding the pipes, as in the case this path is for) lets the runner go
// on only once the child has ended: the runner then sees the child's end and
// the queued bytes at once.
TEST(RunProcess, WhatIsQueuedAtTheChildsEndIsKeptUpToTheLimit) {
    int probe = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (probe < 0) GTEST_SKIP() << "no pidfd_open here: the run reads the pipes to their end";
    ::close(probe);
    testing_support::TempDir dir;
    auto hold = dir.write("hold", "");
    const std::string script = R"sh(
        runner=$PPID child=$$
        (
            until [ "$(cut -d' ' -f3 /proc/$child/stat)" = Z ]; do sleep 0.01; done
            kill -CONT $runner
            while [ -e "$1" ]; do sleep 0.05; done
        ) &
        kill -STOP $runner
        until grep -q '^State:.T' /proc/$runner/status; do sleep 0.01; done
        printf 0123456789abcdef; printf ABCDEFGHIJKL >&2
    )sh";
    EXPECT_EXIT(
        {
            ProcessOptions options;
            options.keep_at_most = 10;
            auto r = run_process("sh", {"-c", script, "sh", hold.string()}, options);
            std::filesystem::remove(hold);
            if (!r) _exit(3);
            std::fprintf(stderr, "[%s][%s]", r->stdout_data.c_str(), r->stderr_data.c_str());
            _exit(r->succeeded() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "^\\[0123456789\\]\\[ABCDEFGHIJ\\]$");
}

TEST(RunProcess, StartFailuresComeBackAsErrno) {
    auto missing = run_process("quillon-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(os_error_text(missing.error()), "No such file or directory (os error 2)");

    std::vector<std::string> huge(200000, std::string(20, 'x'));
    auto too_big = run_process("true", huge);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(os_error_text(too_big.error()), "Argument list too long (os error 7)");

    testing_support::TempDir dir;
    auto file = dir.write("not-executable", "#!/bin/sh\n");
    auto denied = run_process(file.string(), {});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), EACCES);
}

TEST(RunProcess, EnvironmentCanBeReplaced) {
    ProcessOptions options;
    options.environment = std::vector<std::string>{"ONLY=1", "PATH=/usr/bin:/bin"};
    auto r = run_process("sh", {"-c", "env | sort"}, options);
    ASSERT_TRUE(r);
    EXPECT_NE(r->stdout_data.find("ONLY=1\n"), std::string::npos);
    EXPECT_EQ(r->stdout_data.find("HOME="), std::string::npos);
}

// Whatever the child itself wrote before it ended is captured, even what is
// still in the pipes when its end is seen; what its background process writes
// afterwards is not, and the run does not wait for that process.
TEST(RunProcess, EndsWhenTheChildEndsNotWhenItsDescendantsLetGoOfThePipes) {
    const std::string wait = kWaitForRelease;
    struct Case {
        const char* name;
        std::string background, body, out, err;
        int status;
    } cases[] = {
        {"last bytes just before the exit", wait, "printf out; printf err >&2; exit 3", "out", "err", 3},
        {"a lot, then the exit", wait,
         "head -c 3000000 /dev/zero; head -c 300000 /dev/zero >&2; printf end",
         std::string(3000000, '\0') + "end", std::string(300000, '\0'), 0},
        {"background that writes later", wait + "; echo late; echo late >&2", "printf early", "early", "", 0},
        {"ended by a signal", wait, "printf dying >&2; kill -KILL $$", "", "dying", -SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_leaving_background(c.background, c.body);
        EXPECT_TRUE(run.ended_before_release) << "the run waited for the background process";
        ASSERT_TRUE(run.result) << os_error_text(run.result.error());
        EXPECT_EQ(run.result->stdout_data.size(), c.out.size());
        EXPECT_TRUE(run.result->stdout_data == c.out) << run.result->stdout_data.substr(0, 100);
        EXPECT_TRUE(run.result->stderr_data == c.err) << run.result->stderr_data.substr(0, 100);
        int status = run.result->wait_status;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), c.status);
    }
}

TEST(RunProcess, ABackgroundWriterThatNeverStopsCannotHoldTheRun) {
    auto run = run_leaving_background("while [ -e \"$1\" ]; do echo spam; echo spam >&2; done", "exit 0");
    EXPECT_TRUE(run.ended_before_release);
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->succeeded());
    // What it wrote before the child's end may be there, in whole lines.
    const std::string line = "spam\n";
    for (const std::string* text : {&run.result->stdout_data, &run.result->stderr_data}) {
        bool whole_lines = text->size() % line.size() == 0;
        for (std::size_t i = 0; whole_lines && i < text->size(); ++i) whole_lines = (*text)[i] == line[i % line.size()];
        EXPECT_TRUE(whole_lines) << text->size() << " bytes: " << text->substr(0, 100);
    }
}

// Kernels before 5.3 have no pidfd_open: the run then reads both pipes to
// their end, and so also waits for the background process.
TEST(RunProcess, WithoutPidfdsThePipesAreReadToTheirEnd) {
    if (!testing_support::can_refuse_syscalls()) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EXIT(
        {
            if (!testing_support::refuse_syscall(SYS_pidfd_open, ENOSYS)) _exit(2);
            auto r = run_process("sh", {"-c", "(sleep 0.3; printf late; printf late >&2) & printf early; exit 4"});
            if (!r) _exit(3);
            std::fprintf(stderr, "[%s][%s]", r->stdout_data.c_str(), r->stderr_data.c_str());
            _exit(WIFEXITED(r->wait_status) ? WEXITSTATUS(r->wait_status) : 5);
        },
        testing::ExitedWithCode(4), "^\\[earlylate\\]\\[late\\]$");
}
