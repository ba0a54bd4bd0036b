// GetStatus on a private bus, with a stand-in ostree whose listing the tests
// choose.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/bounded.hpp"
#include "support/bus_fixture.hpp"

using namespace testing_support;
using nlohmann::json;

namespace {

// Asks the daemon over the bus and compares the reply with two traces of the work behind it: the
// stub's recorded calls and the daemon's log.
class StatusMethod : public DaemonTest {
protected:
    std::string raw_status() { return call("GetStatus").text(); }
    json status() { return json::parse(raw_status()); }
    std::string active() { return status().at("active_transactions").get<std::string>(); }
    // "Getting OSTree deployments" events written after `mark`.
    int listings_since(std::size_t mark) {
        int n = 0;
        std::size_t line = 0;
        for (const auto& text : daemon().log_lines())
            if (line++ >= mark && is_log_line(text, " INFO", "quillon::daemon::ostree", "Getting OSTree deployments"))
                ++n;
        return n;
    }
};

// Counts and flags are strings, not numbers or booleans, and json compares types as well. The
// nested braces become an object because each inner list is a pair that begins with a string.
json inner(std::string count, std::string current) {
    return {{"deployment_count", count}, {"current_deployment", current}, {"ostree_available", "true"}};
}

TEST_F(StatusMethod, FreshDaemon) {
    // Removes the version probe of start-up from the record, so that what remains belongs to
    // GetStatus.
    stubs().clear_calls("ostree");
    auto mark = daemon().log_lines().size();
    std::string text = raw_status();
    // Compact: no blank or line break anywhere.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    json reply = json::parse(text);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.size(), 3u) << text;
    EXPECT_EQ(reply.at("apt"), "needs_update");
    EXPECT_EQ(reply.at("active_transactions"), "0");
    ASSERT_TRUE(reply.at("ostree").is_string()) << text;
    // The ostree part arrives as a string holding JSON, so it is parsed a second time.
    EXPECT_EQ(json::parse(reply.at("ostree").get<std::string>()), inner("0", "none"));
    // Listed twice: once for the count, once for the booted entry.
    using Args = std::vector<std::string>;
    EXPECT_EQ(stubs().calls("ostree"), (std::vector<Args>(2, Args{"admin", "status", "--sysroot", "/"})));
    EXPECT_EQ(listings_since(mark), 2);
}

// Pending transactions count as active, completed and failed ones do not. Two starts give 2, the
// finished removal leaves 1, the failed rollback leaves 0.
TEST_F(StatusMethod, ActiveTransactions) {
    // Makes `ostree admin rollback` fail while `ostree admin status` goes on working, since
    // active() needs it.
    stubs().set_script("ostree", "[ \"$2\" = rollback ] && exit 1");
    std::string a = call("StartTransaction", std::string("remove")).text();
    EXPECT_EQ(active(), "1");
    std::string b = call("StartTransaction", std::string("rollback")).text();
    EXPECT_EQ(active(), "2");
    EXPECT_TRUE(call("RemovePackages", a, std::vector<std::string>{"a"}).boolean());
    EXPECT_EQ(active(), "1");
    EXPECT_FALSE(call("Rollback", b).ok());
    EXPECT_EQ(active(), "0");
    // A refused call leaves the count as it was.
    EXPECT_FALSE(call("Rollback", b).ok());
    EXPECT_EQ(active(), "0");
}

TEST_F(StatusMethod, WhatTheListingShows) {
    // Leading blanks, a tab and doubled parentheses are accepted; both lines count as entries.
    const std::string two = "  deployment-1 abc (one)\n\tdeployment-2 def ((two))\n";
    // The starred line marks what is booted and is not counted, so these three lines still give
    // "2". Its id must match one of the counted entries, otherwise the current deployment is
    // "none".
    const std::string booted = two + "*deployment-2 def (two)\n";
    struct Case {
        const char* name;
        std::string out, err;
        int status;
        // Shell text the stub runs on each call. In the last case a marker file alternates the
        // outcome: the first call creates it and succeeds, the second removes it and fails.
        std::string script;
        json ostree;
        // 1 where the first listing fails, since the second is then skipped.
        int runs;
    } cases[] = {
        {"status fails", "deployment-1 abc (one)\n", "error: no sysroot\n", 1, "", json("unknown"), 1},
        {"status ended by a signal", "", "", 0, "kill -KILL $$", json("unknown"), 1},
        {"nothing usable", "Deployment x y\nsomething else\n", "", 0, "", inner("0", "none"), 2},
        {"no entry booted", two, "", 0, "", inner("2", "none"), 2},
        {"booted entry", booted, "", 0, "", inner("2", "deployment-2"), 2},
        {"booted id matches no entry", two + "*deployment-3 x y\n", "", 0, "", inner("2", "none"), 2},
        // The second listing fails: the count still comes from the first.
        {"second listing fails", booted, "", 0,
         "if [ -f \"$stub.listed\" ]; then rm \"$stub.listed\"; exit 1; fi; : >\"$stub.listed\"", inner("2", "none"),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Output and script are both set for every case, so nothing carries over from the case
        // before; an empty script replaces the earlier one.
        stubs().set_output("ostree", c.out, c.err, c.status);
        stubs().set_script("ostree", c.script);
        stubs().clear_calls("ostree");
        auto mark = daemon().log_lines().size();
        json reply = status();
        EXPECT_EQ(reply.at("apt"), "needs_update");
        EXPECT_EQ(reply.at("active_transactions"), "0");
        std::string text = reply.at("ostree").get<std::string>();
        // "unknown" is no JSON document and would make parse throw, so it is wrapped as a JSON
        // string for the comparison.
        EXPECT_EQ(text == "unknown" ? json(text) : json::parse(text), c.ostree) << text;
        EXPECT_EQ(stubs().calls("ostree").size(), static_cast<std::size_t>(c.runs));
        EXPECT_EQ(listings_since(mark), c.runs);
    }
}

// A reply that passed what one message carries would be cut, and a cut JSON
// text is no JSON: a status that large counts as a listing that failed, for
// root and for the others, who are answered from what root's call kept. A
// booted id of quotes makes the reply four times its size: each quote is
// escaped once in the inner object and again in the reply.
TEST_F(StatusMethod, AStatusTooLargeForOneMessageCountsAsFailed) {
    struct Case {
        std::size_t quotes;
        bool fits;
    } cases[] = {{4 << 20, true}, {8 << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quotes) + " quotes");
        const std::string id = "deployment" + std::string(c.quotes, '"');
        stubs().set_output("ostree", "*" + id + " x y\n" + id + " x y\n", "", 0);
        const json expected = c.fits ? inner("1", id) : json("unknown");

        std::string root = raw_status();
        EXPECT_LE(root.size(), quillond::kMaxReplyText);
        ASSERT_TRUE(json::accept(root)) << root.size() << " bytes, ending " << root.substr(root.size() - 50);
        std::string text = json::parse(root).at("ostree").get<std::string>();
        EXPECT_TRUE(text == "unknown" ? json(text) == expected : json::parse(text) == expected)
            << text.substr(0, 100);

        auto argv = ours("GetStatus");
        argv[0] = "--print-reply=literal";
        auto other = dbus_send(argv, As::Nobody);
        ASSERT_TRUE(other.succeeded()) << other.stderr_data;
        auto begin = other.stdout_data.find('{'), end = other.stdout_data.rfind('}');
        ASSERT_NE(end, std::string::npos) << other.stdout_data.substr(0, 100);
        EXPECT_EQ(other.stdout_data.substr(begin, end + 1 - begin), root);
    }
}

TEST_F(StatusMethod, ArgumentsAreIgnored) {
    std::string plain = raw_status();
    // Arguments of other types and number leave the reply identical byte for byte; the method does
    // not check the signature.
    EXPECT_EQ(call("GetStatus", std::string("extra"), true).text(), plain);
    EXPECT_EQ(call("GetStatus", std::vector<std::string>{"a"}).text(), plain);
    auto r = busctl({"call", kBusName, kObjectPath, kInterface, "GetStatus", "si", "x", "1"});
    EXPECT_TRUE(r.succeeded()) << r.stderr_data;
    // busctl prints the type first, then the quoted string, so a reply holding an object begins
    // with s, a blank, a quote and a brace.
    EXPECT_TRUE(r.stdout_data.starts_with("s \"{")) << r.stdout_data;
}

}  // namespace
