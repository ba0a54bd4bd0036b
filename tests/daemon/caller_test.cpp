// Only root may call the methods that change the system; the bus here lets
// everyone through, so the refusals are the daemon's own.

#include <gtest/gtest.h>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

using CallerCheck = DaemonTest;

TEST_F(CallerCheck, StateChangingMethodsRefuseOtherUsers) {
    std::string id = call("StartTransaction", std::string("remove")).text();
    auto before = log();
    // The id belongs to a live, pending transaction, so a call wrongly let through would have
    // something to act on; the status and stub checks after the loop would then show it.
    auto cases = root_only_calls(id);
    // Checked before the arguments are decoded.
    cases.push_back({"RemovePackages", {"int32:1"}});
    cases.push_back({"StartTransaction", {}});
    for (const auto& c : cases) {
        auto r = dbus_send(ours(c.member, c.args), As::Nobody);
        EXPECT_EQ(r.stderr_data, "Error org.freedesktop.DBus.Error.AccessDenied: Security error: Caller uid 65534 is "
                                 "not allowed to call " + c.member + "\n")
            << c.member << " " << exit_text(r) << " " << r.stdout_data;
    }
    // A refusal must leave no trace: no log line, no change of the transaction's state and no run
    // of apt-get.
    EXPECT_EQ(log(), before);
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
    EXPECT_TRUE(stubs().calls("apt-get").empty());

    // Root still gets them.
    auto r = dbus_send(ours("Reload", {}));
    // Only the end of the output is compared, because dbus-send prints a header line with changing
    // sender and serial numbers before the value.
    EXPECT_TRUE(r.stdout_data.ends_with("   boolean true\n")) << r.stderr_data;
    // Shutdown goes last, since no later call could count on the daemon still answering.
    r = dbus_send(ours("Shutdown", {}));
    EXPECT_TRUE(r.stdout_data.ends_with("   boolean true\n")) << r.stderr_data;
    EXPECT_TRUE(events_are(log().substr(before.size()), {{"quillon::daemon::dbus", "Reloading daemon"},
                                                         {"quillon::daemon::dbus", "Shutting down daemon"}}));
}

TEST_F(CallerCheck, OpenMethodsAnswerEveryone) {
    std::string id = call("StartTransaction", std::string("remove")).text();
    struct Case {
        std::string member;
        std::vector<std::string> args;
        std::string reply;
    } cases[] = {
        {"GetVersion", {}, "   string \"0.1.0\"\n"},
        {"GetTransactionStatus", {"string:" + id}, "   string \"pending\"\n"},
    };
    for (const auto& c : cases) {
        auto r = dbus_send(ours(c.member, c.args), As::Nobody);
        EXPECT_TRUE(r.stdout_data.ends_with(c.reply)) << c.member << ": " << r.stdout_data << r.stderr_data;
    }
    auto introspect = busctl({"introspect", kBusName, kObjectPath}, As::Nobody);
    // Introspection lists RemovePackages to a user who may not call it.
    EXPECT_NE(introspect.stdout_data.find(".RemovePackages"), std::string::npos) << introspect.stderr_data;
    auto status = dbus_send(ours("GetStatus", {}), As::Nobody);
    // Only the absence of a refusal is checked; a normal answer and any other error both pass.
    EXPECT_EQ(status.stderr_data.find("AccessDenied"), std::string::npos) << status.stderr_data;
}

}  // namespace
