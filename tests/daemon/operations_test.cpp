// The six operation methods on a private bus, against stand-ins for ostree
// and apt-get that record what they are given.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

using Args = std::vector<std::string>;
using Packages = std::vector<std::string>;

// Log targets. Events under this one come from the bus method; those under the next two come from
// the code that drives apt-get and ostree.
const std::string kDbus = "quillon::daemon::dbus";
const std::string kApt = "quillon::daemon::apt";
const std::string kOstree = "quillon::daemon::ostree";
// The whole reply for a transaction that has already ended: the method's own wording in front of
// the display text of a transaction error.
const std::string kNotPending = "Failed to start transaction: Transaction error: Transaction is not in pending state";


// Fixture whose helpers talk to the daemon over the bus. client is made public because the Call
// lambdas below are not members and could not reach it otherwise.
class Operations : public DaemonTest {
public:
    using DaemonTest::client;

protected:
    // Returns the new id. A bad id is reported with EXPECT, because ASSERT can only be used in
    // functions that return void.
    std::string start(const std::string& type) {
        std::string id = call("StartTransaction", type).text();
        EXPECT_TRUE(is_v4_uuid(id)) << id;
        return id;
    }
    // The state text, or the error message when there is none.
    std::string state(const std::string& id) {
        auto reply = call("GetTransactionStatus", id);
        return reply.ok() ? reply.text() : reply.error_message();
    }
    // The count travels as a JSON string, hence the comparisons with "0" and "1". GetStatus also
    // runs ostree to list deployments, so calling this leaves an entry in the stub's record; clear
    // that record afterwards when the ostree calls are to be checked.
    std::string active_count() {
        auto reply = call("GetStatus");
        return nlohmann::json::parse(reply.text()).at("active_transactions").get<std::string>();
    }
    void clear_calls() {
        stubs().clear_calls("ostree");
        stubs().clear_calls("apt-get");
    }
};

using Call = std::function<Reply(Operations&, const std::string& id)>;

// The builders return a call to be made later, once the transaction id is known. Arguments are
// captured by value, so the lambda stays valid after the builder has returned.
Call remove(Packages packages) {
    return [=](Operations& t, const std::string& id) { return t.client().call("RemovePackages", id, packages); };
}
Call install(Packages packages) {
    return [=](Operations& t, const std::string& id) { return t.client().call("InstallPackages", id, packages); };
}
// For the methods whose sole argument is the id, such as Rollback and Upgrade.
Call with_id(std::string member) {
    return [=](Operations& t, const std::string& id) { return t.client().call(member, id); };
}
Call with_refspec(std::string member, std::string refspec) {
    return [=](Operations& t, const std::string& id) { return t.client().call(member, id, refspec); };
}

// Runs each method on a fresh transaction and checks the reply, the order of the log, the exact
// arguments and the final state, then repeats the call to show that a completed transaction is
// spent.
TEST_F(Operations, SuccessRunsTheStepInsideTheTransaction) {
    // Goes to ostree as it is; its log lines show the line break escaped.
    const std::string odd = "a b 'c' \"d\" $HOME;`true`\nnext line";
    // The line break becomes a backslash and an n, while quotes, dollar sign and backquotes stay
    // as they are. The expected argv uses the raw text instead, so escaping that slipped into the
    // command would fail the test.
    const std::string odd_logged = "a b 'c' \"d\" $HOME;`true`\\nnext line";
    struct Case {
        std::string type;  // need not match the method
        Call run;
        std::string program;
        Args argv;
        // In order: the method announces the step, the manager announces it, the manager reports
        // success, the method reports success.
        std::vector<Event> events;
    } cases[] = {
        {"remove", remove({"a", "b"}), "apt-get", {"remove", "-y", "--", "a", "b"},
         {{kDbus, "Removing packages: [\"a\", \"b\"]"},
          {kApt, "Removing packages: [\"a\", \"b\"]"},
          {kApt, "Packages removed successfully"},
          {kDbus, "Packages removed successfully"}}},
        {"rollback", remove({}), "apt-get", {"remove", "-y", "--"},
         {{kDbus, "Removing packages: []"},
          {kApt, "Removing packages: []"},
          {kApt, "Packages removed successfully"},
          {kDbus, "Packages removed successfully"}}},
        {"remove", remove({"-f", "q\"uote"}), "apt-get", {"remove", "-y", "--", "-f", "q\"uote"},
         {{kDbus, "Removing packages: [\"-f\", \"q\\\"uote\"]"},
          {kApt, "Removing packages: [\"-f\", \"q\\\"uote\"]"},
          {kApt, "Packages removed successfully"},
          {kDbus, "Packages removed successfully"}}},
        {"rollback", with_id("Rollback"), "ostree", {"admin", "rollback", "--sysroot", "/"},
         {{kDbus, "Rolling back system"},
          {kOstree, "Rolling back deployment"},
          {kOstree, "Deployment rolled back successfully"},
          {kDbus, "System rolled back successfully"}}},
        {"deploy", with_refspec("Deploy", "os/stable"), "ostree",
         {"admin", "deploy", "--sysroot", "/", "--", "os/stable"},
         {{kDbus, "Deploying refspec: os/stable"},
          {kOstree, "Deploying refspec: os/stable"},
          {kOstree, "Successfully deployed refspec: os/stable"},
          {kDbus, "Deployed refspec: os/stable"}}},
        {"install", with_refspec("Deploy", "--sysroot=/x"), "ostree",
         {"admin", "deploy", "--sysroot", "/", "--", "--sysroot=/x"},
         {{kDbus, "Deploying refspec: --sysroot=/x"},
          {kOstree, "Deploying refspec: --sysroot=/x"},
          {kOstree, "Successfully deployed refspec: --sysroot=/x"},
          {kDbus, "Deployed refspec: --sysroot=/x"}}},
        {"deploy", with_refspec("Deploy", odd), "ostree", {"admin", "deploy", "--sysroot", "/", "--", odd},
         {{kDbus, "Deploying refspec: " + odd_logged},
          {kOstree, "Deploying refspec: " + odd_logged},
          {kOstree, "Successfully deployed refspec: " + odd_logged},
          {kDbus, "Deployed refspec: " + odd_logged}}},
        {"deploy", with_refspec("Deploy", ""), "ostree", {"admin", "deploy", "--sysroot", "/", "--", ""},
         {{kDbus, "Deploying refspec: "},
          {kOstree, "Deploying refspec: "},
          {kOstree, "Successfully deployed refspec: "},
          {kDbus, "Deployed refspec: "}}},
        {"rebase", with_refspec("Rebase", "os/next"), "ostree", {"admin", "rebase", "--sysroot", "/", "--", "os/next"},
         {{kDbus, "Rebasing to refspec: os/next"},
          {kOstree, "Rebasing to refspec: os/next"},
          {kOstree, "Successfully rebased to refspec: os/next"},
          {kDbus, "Rebased to refspec: os/next"}}},
        {"rebase", with_refspec("Rebase", "-x"), "ostree", {"admin", "rebase", "--sysroot", "/", "--", "-x"},
         {{kDbus, "Rebasing to refspec: -x"},
          {kOstree, "Rebasing to refspec: -x"},
          {kOstree, "Successfully rebased to refspec: -x"},
          {kDbus, "Rebased to refspec: -x"}}},
        {"upgrade", with_refspec("Rebase", odd), "ostree", {"admin", "rebase", "--sysroot", "/", "--", odd},
         {{kDbus, "Rebasing to refspec: " + odd_logged},
          {kOstree, "Rebasing to refspec: " + odd_logged},
          {kOstree, "Successfully rebased to refspec: " + odd_logged},
          {kDbus, "Rebased to refspec: " + odd_logged}}},
        {"rebase", with_refspec("Rebase", ""), "ostree", {"admin", "rebase", "--sysroot", "/", "--", ""},
         {{kDbus, "Rebasing to refspec: "},
          {kOstree, "Rebasing to refspec: "},
          {kOstree, "Successfully rebased to refspec: "},
          {kDbus, "Rebased to refspec: "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events.front().message);
        std::string id = start(c.type);
        // Just the new pending transaction counts; those of earlier cases are completed and have
        // dropped out.
        EXPECT_EQ(active_count(), "1");
        // Has to follow active_count, whose GetStatus call itself runs ostree and would otherwise
        // show up among the recorded calls.
        clear_calls();
        // Remembers the end of the log, so that the comparison below sees nothing but this call's
        // lines.
        auto mark = log().size();
        auto reply = c.run(*this, id);
        ASSERT_TRUE(reply.ok()) << reply;
        EXPECT_TRUE(reply.boolean());
        EXPECT_TRUE(events_are(log().substr(mark), c.events));
        // One run with exactly these arguments. The "--" in front of the caller's values makes
        // "-f" or "--sysroot=/x" an operand and not an option.
        EXPECT_EQ(stubs().calls(c.program), std::vector<Args>{c.argv});
        // The other program must not have been started at all.
        EXPECT_TRUE(stubs().calls(c.program == "ostree" ? "apt-get" : "ostree").empty());
        EXPECT_EQ(state(id), "completed");
        EXPECT_EQ(active_count(), "0");

        // Once done, the id serves no further call, and the step does not run again.
        clear_calls();
        // A new mark, since the first call has added its own lines.
        mark = log().size();
        auto again = c.run(*this, id);
        EXPECT_EQ(again.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(again.error_message(), kNotPending);
        // The method logs its start before it looks at the transaction's state, so a refused
        // repeat leaves that one line and none from the manager.
        EXPECT_TRUE(events_are(log().substr(mark), {c.events.front()}));
        EXPECT_TRUE(stubs().calls(c.program).empty());
        // The refusal must not turn a completed transaction into a failed one.
        EXPECT_EQ(state(id), "completed");
    }
}

// With the package cache not marked as updated, both methods fail before apt-get is started, and
// an empty package list makes no difference. The transaction has been started by then, so it ends
// as failed and not as pending.
TEST_F(Operations, InstallAndUpgradeRefuseAtTheCacheGuard) {
    const std::string guard = "System error: Cache not updated. Call update_cache() first.";
    struct Case {
        Call run;
        std::string start_event, reply;
    } cases[] = {
        {install({"a", "b"}), "Installing packages: [\"a\", \"b\"]", "Package installation failed: " + guard},
        {install({}), "Installing packages: []", "Package installation failed: " + guard},
        {with_id("Upgrade"), "Upgrading system", "System upgrade failed: " + guard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start_event);
        std::string id = start("install");
        clear_calls();
        auto mark = log().size();
        auto reply = c.run(*this, id);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(reply.error_message(), c.reply);
        // No line from the apt side: the guard acts before the manager announces the step.
        EXPECT_TRUE(events_are(log().substr(mark), {{kDbus, c.start_event}}));
        EXPECT_TRUE(stubs().calls("apt-get").empty());
        EXPECT_EQ(state(id), "failed");
        EXPECT_EQ(active_count(), "0");
    }
}

// When the program exits with an error, the reply carries its standard error and the transaction
// becomes failed, which is as final as completed.
TEST_F(Operations, AFailedStepLeavesTheRecordFailed) {
    // Standard output is given a text of its own to show that none of it reaches the reply. The
    // line break after "boom" does, and so ends the expected messages.
    stubs().set_output("apt-get", "ignored output\n", "boom\n", 1);
    // Only the changing commands fail, so GetStatus still lists.
    stubs().set_script("ostree", "[ \"$2\" = status ] || { printf 'boom\\n' >&2; exit 1; }");
    struct Case {
        Call run;
        std::string program;
        std::vector<Event> events;
        std::string reply;
    } cases[] = {
        {with_id("Rollback"), "ostree",
         {{kDbus, "Rolling back system"}, {kOstree, "Rolling back deployment"}},
         "System rollback failed: System error: ostree admin rollback failed: boom\n"},
        {with_refspec("Deploy", "os/stable"), "ostree",
         {{kDbus, "Deploying refspec: os/stable"}, {kOstree, "Deploying refspec: os/stable"}},
         "Deployment failed: System error: ostree admin deploy failed: boom\n"},
        {with_refspec("Rebase", "os/next"), "ostree",
         {{kDbus, "Rebasing to refspec: os/next"}, {kOstree, "Rebasing to refspec: os/next"}},
         "Rebase failed: System error: ostree admin rebase failed: boom\n"},
        {remove({"a"}), "apt-get",
         {{kDbus, "Removing packages: [\"a\"]"}, {kApt, "Removing packages: [\"a\"]"}},
         "Package removal failed: System error: apt-get remove failed: boom\n"},
    };
    // Stays pending through all the cases. It makes the count go from 2 to 1 instead of to 0, and
    // shows that a failure touches no record but its own.
    std::string other = start("remove");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::string id = start("rollback");
        EXPECT_EQ(active_count(), "2");
        clear_calls();
        auto mark = log().size();
        auto reply = c.run(*this, id);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(reply.error_message(), c.reply);
        // Just the two start lines; neither layer may report success.
        EXPECT_TRUE(events_are(log().substr(mark), c.events));
        // Exactly one run: a failed step is not tried again.
        EXPECT_EQ(stubs().calls(c.program).size(), 1u);
        EXPECT_EQ(state(id), "failed");
        EXPECT_EQ(active_count(), "1");

        clear_calls();
        mark = log().size();
        auto again = c.run(*this, id);
        // The repeat is refused because of the state, so the reply no longer mentions "boom" and
        // the program is not started.
        EXPECT_EQ(again.error_message(), kNotPending);
        EXPECT_TRUE(events_are(log().substr(mark), {c.events.front()}));
        EXPECT_TRUE(stubs().calls(c.program).empty());
        EXPECT_EQ(state(id), "failed");
    }
    EXPECT_EQ(state(other), "pending");
}

// An unknown id is not refused: the step runs and reports success, yet no record is created for
// it. The ids are an ordinary word, the empty string, and a text as long as a UUID but without its
// hyphens.
TEST_F(Operations, AnIdTheTableDoesNotHoldStillRunsTheStep) {
    for (std::string id : {std::string("never-started"), std::string(""), std::string(36, 'a')}) {
        clear_calls();
        auto mark = log().size();
        EXPECT_TRUE(call("RemovePackages", id, Packages{"a"}).boolean());
        // The same id serves a second call straight away, since there is no record that could mark
        // it as spent.
        EXPECT_TRUE(call("Rollback", id).boolean());
        EXPECT_TRUE(events_are(log().substr(mark), {{kDbus, "Removing packages: [\"a\"]"},
                                                    {kApt, "Removing packages: [\"a\"]"},
                                                    {kApt, "Packages removed successfully"},
                                                    {kDbus, "Packages removed successfully"},
                                                    {kDbus, "Rolling back system"},
                                                    {kOstree, "Rolling back deployment"},
                                                    {kOstree, "Deployment rolled back successfully"},
                                                    {kDbus, "System rolled back successfully"}}));
        EXPECT_EQ(stubs().calls("apt-get").size(), 1u);
        EXPECT_EQ(stubs().calls("ostree").size(), 1u);
        // Asking for the state afterwards still finds nothing. For the empty id the text has two
        // spaces in a row, "Transaction  not found".
        EXPECT_EQ(state(id), "Transaction error: Transaction error: Transaction " + id + " not found");
    }
    EXPECT_EQ(active_count(), "0");
}

// Arguments of the wrong type or number are turned down before the method body runs, so nothing is
// logged, no program starts and the transaction can still be used.
TEST_F(Operations, ArgumentsThatDoNotDecodeChangeNothing) {
    std::string id = start("upgrade");
    clear_calls();
    auto mark = log().size();
    // The calls are made while this table is being initialised, which is why the stub records are
    // cleared and the log is marked above it.
    struct Case {
        Reply reply;
        // sent and expected are D-Bus signatures: s is a string, i a 32-bit integer and as an
        // array of strings, so "sas" stands for an id followed by a package list.
        std::string member, sent, expected;
    } cases[] = {
        {call("Upgrade", std::int32_t{7}), "Upgrade", "i", "s"},
        {call("Rollback", id, std::string("extra")), "Rollback", "ss", "s"},
        {call("RemovePackages", id, std::string("a")), "RemovePackages", "ss", "sas"},
        {call("Deploy", id), "Deploy", "s", "ss"},
        {call("Rebase", id, Packages{"a"}), "Rebase", "sas", "ss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
        EXPECT_EQ(c.reply.error_message(), "Invalid arguments '" + c.sent + "' to call org.cobaltforge.quillon1." +
                                               c.member + "(), expecting '" + c.expected + "'.");
    }
    // Through a command-line client as well.
    auto r = busctl({"call", kBusName, kObjectPath, kInterface, "Upgrade", "i", "7"});
    EXPECT_FALSE(r.succeeded());
    EXPECT_NE(r.stderr_data.find("Invalid arguments 'i'"), std::string::npos) << r.stderr_data;
    EXPECT_EQ(log().substr(mark), "");
    EXPECT_EQ(state(id), "pending");
    EXPECT_TRUE(stubs().calls("ostree").empty());
    EXPECT_TRUE(stubs().calls("apt-get").empty());
}

// The daemon does not answer a status query in the middle of a step. A client that asks meanwhile
// gets the final state, whether the step succeeds or fails.
TEST_F(Operations, OtherCallsWaitWhileAStepRuns) {
    struct Case {
        int status;
        std::string state;
    } cases[] = {{0, "completed"}, {1, "failed"}};
    // The stub script creates this file as its first act, which tells the test that the step is
    // under way.
    const auto marker = stubs().dir() / "apt-get.running";
    for (const auto& c : cases) {
        // The redirection creates the marker; the sleep then keeps the step running long enough
        // for the status query to arrive during it.
        stubs().set_script("apt-get", ": >\"$stub.running\"; sleep 0.3; exit " + std::to_string(c.status));
        // A marker left by the first case would end the wait below at once, before the second step
        // had begun.
        std::filesystem::remove(marker);
        std::string id = start("remove");
        Reply removed;
        // The call blocks until the step ends, so it needs a thread, and a connection of its own
        // because the fixture's client is used at the same time. The lambda captures locals by
        // reference, so the thread must be joined before they go out of scope.
        std::thread caller([&] {
            BusClient other(bus().address());
            removed = other.call("RemovePackages", id, Packages{"a"});
        });
        // EXPECT and not ASSERT: returning early would destroy a thread that is still joinable,
        // which ends the whole program.
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }));
        // Asked while the step runs, answered once it has ended.
        EXPECT_EQ(state(id), c.state);
        // removed is written by the thread, so it may be read only after this.
        caller.join();
        EXPECT_EQ(removed.ok(), c.status == 0) << removed;
    }
}

// Only the stand-ins on PATH, so that removing one cannot reach a real program.
class MissingProgram : public Operations {
protected:
    // The daemon's PATH has to be chosen before it starts, so the test starts it itself.
    bool start_in_setup() const override { return false; }
};

// When the program cannot be started at all, the reply names the command and the system's reason
// in place of any standard error, and the transaction still ends as failed.
TEST_F(MissingProgram, StartFailureText) {
    auto options = default_options();
    options.path = stubs().dir().string();
    start_daemon(options);
    // Removed only once the daemon is running, because its construction fails without an ostree it
    // can start.
    stubs().remove("ostree");
    stubs().remove("apt-get");
    // The text for ENOENT, error number 2, which is what starting a program found nowhere on PATH
    // gives.
    const std::string missing = "No such file or directory (os error 2)";
    struct Case {
        Call run;
        std::vector<Event> events;
        std::string reply;
    } cases[] = {
        {with_id("Rollback"), {{kDbus, "Rolling back system"}, {kOstree, "Rolling back deployment"}},
         "System rollback failed: System error: Failed to run ostree admin rollback: " + missing},
        {with_refspec("Deploy", "r"), {{kDbus, "Deploying refspec: r"}, {kOstree, "Deploying refspec: r"}},
         "Deployment failed: System error: Failed to run ostree admin deploy: " + missing},
        {with_refspec("Rebase", "r"), {{kDbus, "Rebasing to refspec: r"}, {kOstree, "Rebasing to refspec: r"}},
         "Rebase failed: System error: Failed to run ostree admin rebase: " + missing},
        {remove({"a"}), {{kDbus, "Removing packages: [\"a\"]"}, {kApt, "Removing packages: [\"a\"]"}},
         "Package removal failed: System error: Failed to run apt-get remove: " + missing},
    };
    for (const auto& c : cases) {
        std::string id = start("remove");
        auto mark = log().size();
        auto reply = c.run(*this, id);
        EXPECT_EQ(reply.error_message(), c.reply);
        // The manager logs its start line before it tries to run the program, so both start lines
        // appear even though nothing was started.
        EXPECT_TRUE(events_are(log().substr(mark), c.events));
        // A start failure must not leave the transaction pending.
        EXPECT_EQ(state(id), "failed");
    }
}

}  // namespace
