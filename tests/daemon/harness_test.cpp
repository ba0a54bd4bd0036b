// The stand-in programs record what they were given, byte for byte.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <future>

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

namespace {

// The daemon is started by the test, later than usual.
class HarnessLimits : public DaemonTest {
protected:
    bool start_in_setup() const override { return false; }
};

// A loaded machine, or the sanitizers, can make a passing step take more than
// a few seconds: the harness waits for a reply, an exit, an output line and
// the bus name well past that.
TEST_F(HarnessLimits, WaitsOutASlowMachine) {
    const std::string late = "sleep 5.5";
    auto exits = default_options();
    exits.prefix = {"/bin/sh", "-c", late + "; exit 3", "sh"};
    DaemonProcess& exiting = start_daemon(exits, Wait::None);
    auto writes = default_options();
    writes.prefix = {"/bin/sh", "-c", late + "; echo late; exec sleep 60", "sh"};
    DaemonProcess& writing = start_daemon(writes, Wait::None);
    auto exit_status = std::async(std::launch::async, [&] { return exiting.wait_exit(); });
    auto wrote = std::async(std::launch::async, [&] { return writing.wait_for_output("late\n"); });

    auto slow_start = default_options();
    slow_start.prefix = {"/bin/sh", "-c", late + "; exec \"$@\"", "sh"};
    start_daemon(slow_start, Wait::Running);
    EXPECT_EQ(exit_status.get(), 3);
    EXPECT_TRUE(wrote.get());

    stubs().set_script("apt-get", late);
    std::string id = call("StartTransaction", std::string("remove")).text();
    Reply removed = call("RemovePackages", id, std::vector<std::string>{"a"});
    ASSERT_TRUE(removed.ok()) << removed;
    EXPECT_TRUE(removed.boolean());
}

}  // namespace
