// The stand-in programs record what they were given, byte for byte.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "support/bus_fixture.hpp"

using namespace testing_support;

TEST(Stubs, RecordCallsAndReplayOutput) {
    TempDir dir;
    Stubs stubs(dir / "bin");
    stubs.add("apt-get");
    std::string program = (stubs.dir() / "apt-get").string();
    std::vector<std::string> tricky = {"", "a b", "line\nbreak", "-x", "'\"$HOME\"\\", "%s%d", "caf\xc3\xa9"};
    ASSERT_TRUE(common::run_process(program, {}));
    auto first = common::run_process(program, tricky);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->succeeded());
    EXPECT_EQ(stubs.calls("apt-get"), (std::vector<std::vector<std::string>>{{}, tricky}));

    stubs.set_output("apt-get", "out\n", "E: err\n", 100);
    auto second = common::run_process(program, {"install"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stdout_data, "out\n");
    EXPECT_EQ(second->stderr_data, "E: err\n");
    EXPECT_EQ(WEXITSTATUS(second->wait_status), 100);

    stubs.set_script("apt-get", "kill -KILL $$");
    auto third = common::run_process(program, {"x"});
    ASSERT_TRUE(third);
    EXPECT_TRUE(WIFSIGNALED(third->wait_status));
    EXPECT_EQ(stubs.calls("apt-get").size(), 4u);
    stubs.clear_calls("apt-get");
    EXPECT_TRUE(stubs.calls("apt-get").empty());
}
