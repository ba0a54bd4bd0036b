// Bus activation: with the daemon stopped, the first call to its name makes
// the bus start it from the activation file.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "support/bus_fixture.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The activated daemon is the bus's child, not ours: it is found by the pid
// of its name's owner and ended here.
struct KillOnExit {
    pid_t pid = -1;
    ~KillOnExit() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

pid_t owner_pid(BusClient& client) {
    auto reply = client.call_raw("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", [](sd_bus_message* m) { append_arg(m, kBusName); });
    std::uint32_t pid = 0;
    if (!reply.ok() || sd_bus_message_read_basic(reply.message(), 'u', &pid) <= 0) return -1;
    return static_cast<pid_t>(pid);
}

TEST(Activation, FirstCallStartsTheDaemon) {
    TempDir work;
    Stubs stubs(work.path() / "bin");
    stubs.add("ostree");
    stubs.add("apt-get");
    fs::path services = fs::path(TEST_BINARY_DIR) / "activation";
    ASSERT_TRUE(fs::is_regular_file(services / "org.cobaltforge.quillon1.service"));

    // The daemon that the bus starts finds the bus, and the stubs, through
    // the environment it inherits from the bus.
    auto options = system_like_bus();
    options.elements = "  <servicedir>" + services.string() + "</servicedir>\n";
    options.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", "@ADDRESS@"},
                           {"PATH", stubs.dir().string() + ":/usr/sbin:/usr/bin:/sbin:/bin"},
                           {"NO_COLOR", "1"}};
    TestBus bus(options);
    BusClient client(bus.address());
    ASSERT_FALSE(client.name_has_owner(kBusName));

    // Any user may wake it: the call that does is one the policy opens to all.
    auto reply = dbus_send(bus.address(),
                           {"--print-reply", "--dest=" + std::string(kBusName), kObjectPath,
                            std::string(kInterface) + ".GetVersion"},
                           As::Nobody);
    KillOnExit daemon{owner_pid(client)};
    EXPECT_TRUE(reply.stdout_data.ends_with("   string \"0.1.0\"\n")) << reply.stdout_data << reply.stderr_data;
    ASSERT_GT(daemon.pid, 0) << "nobody owns the name after the call";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(daemon.pid) + "/exe"), fs::canonical(QUILLOND_BIN));
    EXPECT_EQ(stubs.calls("ostree"), (std::vector<std::vector<std::string>>{{"--version"}}));

    // Root's calls reach the same process.
    EXPECT_EQ(client.call("GetVersion").text(), "0.1.0");
    EXPECT_EQ(owner_pid(client), daemon.pid);
}

}  // namespace
