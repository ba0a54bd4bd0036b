// The shipped bus policy on a bus that denies by default, as a system bus does.

#include <gtest/gtest.h>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

// Runs the daemon on a test bus set up by system_like_bus() and calls it as two users: root
// through call(), and nobody through dbus_send. One test shows which calls nobody may make, and
// that the refused ones leave the log and the transaction as they were. The other shows that
// nobody cannot take the daemon's name.
class BusPolicy : public DaemonTest {
protected:
    TestBus::Options bus_options() const override { return system_like_bus(); }
};

TEST_F(BusPolicy, OthersGetTheOpenMethodsOnly) {
    // Root's daemon took the name in SetUp, and root may call everything.
    std::string id = call("StartTransaction", std::string("remove")).text();
    // Without a real id the calls below could fail for reasons that have nothing to do with the
    // policy.
    ASSERT_EQ(id.size(), 36u);

    // dbus-send prints a header line before the value, so just the end of its output is compared.
    auto version = dbus_send(ours("GetVersion"), As::Nobody);
    EXPECT_TRUE(version.stdout_data.ends_with("   string \"0.1.0\"\n")) << version.stderr_data;
    auto status = dbus_send(ours("GetTransactionStatus", {"string:" + id}), As::Nobody);
    EXPECT_TRUE(status.stdout_data.ends_with("   string \"pending\"\n")) << status.stderr_data;
    // What the status says does not matter here, just that the bus let the call through.
    auto get_status = dbus_send(ours("GetStatus"), As::Nobody);
    EXPECT_EQ(get_status.stderr_data.find("AccessDenied"), std::string::npos) << get_status.stderr_data;
    for (auto argv : {send_args(kBusName, kObjectPath, "org.freedesktop.DBus.Introspectable.Introspect"),
                      send_args(kBusName, kObjectPath, "org.freedesktop.DBus.Peer.Ping"),
                      send_args(kBusName, kObjectPath, "org.freedesktop.DBus.Properties.GetAll",
                                {"string:" + std::string(kInterface)})}) {
        auto r = dbus_send(argv, As::Nobody);
        EXPECT_TRUE(r.succeeded()) << argv[3] << ": " << r.stderr_data;
    }

    auto before = log();
    for (const auto& c : root_only_calls(id)) {
        auto r = dbus_send(ours(c.member, c.args), As::Nobody);
        // The bus refuses before the daemon sees the call.
        EXPECT_TRUE(r.stderr_data.starts_with("Error org.freedesktop.DBus.Error.AccessDenied: Rejected send message"))
            << c.member << ": " << r.stderr_data;
    }
    EXPECT_EQ(log(), before);
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
}

// The error name shows that the policy refused. A permitted request for a name already owned would
// get a reply code instead of an error.
TEST_F(BusPolicy, OnlyRootOwnsTheName) {
    auto r = dbus_send(send_args("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName",
                                 {"string:" + std::string(kBusName), "uint32:2"}),
                       As::Nobody);
    EXPECT_TRUE(r.stderr_data.starts_with("Error org.freedesktop.DBus.Error.AccessDenied: ")) << r.stderr_data;
    EXPECT_NE(r.stderr_data.find("not allowed to own the service \"org.cobaltforge.quillon1\""), std::string::npos)
        << r.stderr_data;
}

}  // namespace
