#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

#include "common/os_error.hpp"
#include "common/process.hpp"
#include "support/temp_dir.hpp"

using namespace common;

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

TEST(RunProcess, StdinIsNullAndSigpipeIsDefault) {
    // Even when the parent ignores SIGPIPE, the child starts with the default action.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto r = run_process("sh", {"-c", "cat; grep SigIgn /proc/self/status"});
    std::signal(SIGPIPE, old);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_data.substr(0, 7), "SigIgn:");
    unsigned long long mask = std::stoull(r->stdout_data.substr(7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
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
