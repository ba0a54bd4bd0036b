// GetStatus for root and for other callers, on a clock the test moves: others
// get the kept listing while it is younger than a second.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_stub.hpp"
#include "daemon/daemon.hpp"
#include "daemon/dbus/status.hpp"
#include "daemon/log.hpp"
#include "support/capture.hpp"

namespace {

using namespace std::chrono_literals;
using backend_stub::ScopedEnv;
using backend_stub::StubProgram;
using quillond::Daemon;
using quillond::StatusCache;
using quillond::dbus::Caller;
using quillond::dbus::get_status;
using testing_support::capture_stdout;

// Calls get_status directly, without a bus, so a test can name the caller and move the clock. The
// counts of stub runs and log lines tell a fresh listing from a kept one.
class KeptStatus : public testing::Test {
protected:
    void SetUp() override {
        // The test is its own process and must set up logging itself. NO_COLOR is already in
        // force, since members are constructed before SetUp runs.
        quillond::log::install();
        auto config = quillond::DaemonConfig::built_in();
        // Points into the temporary directory, so the machine's own apt cache has no influence on
        // the reply.
        config.apt_cache_dir = (stub_.dir() / "cache").string();
        auto daemon = Daemon::create(config);
        ASSERT_TRUE(daemon) << daemon.error().debug();
        daemon_.emplace(std::move(*daemon));
        // Replaces the cache before the first call. The lambda reads now_ afresh each time, so
        // advancing now_ is enough to age the listing. now_ is declared before daemon_ and
        // therefore outlives it.
        daemon_->status_cache = std::make_shared<StatusCache>([this] { return now_; });
    }

    // Every listing shows the deployments in the file `listing`; without it
    // the listing fails.
    void listing(const std::string& text) { stub_.dir().write("listing", text); }
    void no_listing() { std::filesystem::remove(stub_.dir() / "listing"); }

    struct Answer {
        nlohmann::json reply;
        std::size_t runs;         // of `ostree admin status`
        std::size_t log_lines;
    };
    // The stub's call list grows over the whole test, so runs is the difference across this one
    // call. Standard output is captured during the same call to count its log events.
    Answer status(Caller caller) {
        std::size_t before = stub_.calls().size();
        quillond::dbus::MethodResult<std::string> reply;
        std::string out = capture_stdout([&] { reply = get_status(*daemon_, caller); });
        EXPECT_TRUE(reply) << reply.error().message;
        return {reply ? nlohmann::json::parse(*reply) : nlohmann::json(), stub_.calls().size() - before,
                backend_stub::log_events(out).size()};
    }
    // The "ostree" member is itself JSON text inside a string and needs a second parse. The word
    // "unknown" is not valid JSON, so it is returned as it is.
    std::string count(const Answer& answer) {
        std::string inner = answer.reply.at("ostree").get<std::string>();
        return inner == "unknown" ? inner : nlohmann::json::parse(inner).at("deployment_count").get<std::string>();
    }

    ScopedEnv no_color_{"NO_COLOR", "1"};
    // Calls other than "admin" succeed silently, which lets the probe in Daemon::create pass. cat
    // is named by its full path because PATH holds nothing but the stub directory.
    StubProgram stub_{"ostree",
                      "[ \"$1\" = admin ] || exit 0\n"
                      "[ -e \"$d/../listing\" ] || exit 1\n"
                      "exec /bin/cat \"$d/../listing\"\n"};
    // Depends on stub_, so it must be declared after it; the destructor restores the environment
    // before the stub goes away.
    ScopedEnv path_{"PATH", stub_.bin().string()};
    StatusCache::Clock::time_point now_{1h};
    std::optional<Daemon> daemon_;
};

// Each listing has one entry more than the one before, so the count in a reply tells which listing
// it was built from.
const std::string kOne = "deployment-1 c1 (a)\n";
const std::string kTwo = kOne + "deployment-2 c2 (b)\n";
const std::string kThree = kTwo + "deployment-3 c3 (c)\n";

// Root's answer is always listed anew and replaces what is kept. Root lists at 999 ms; at 1998 ms
// the listing is 999 ms old and still served, at 1999 ms it is exactly a second old and no longer
// used. A fresh answer costs two runs, one for the count and one for the booted entry.
TEST_F(KeptStatus, OthersGetTheListingOfTheLastSecond) {
    listing(kOne);
    struct Step {
        std::string what;
        StatusCache::Clock::duration later;  // than the step before
        Caller caller;
        std::string listing;  // what ostree shows from this step on
        std::string count;    // "deployment_count" of the reply
        std::size_t runs;     // listings, each with its log line
    } steps[] = {
        {"another user, nothing kept yet", 0s, Caller::Other, kOne, "1", 2},
        {"another user, 999 ms later", 999ms, Caller::Other, kTwo, "1", 0},
        {"root at the same moment", 0s, Caller::Root, kTwo, "2", 2},
        {"another user, 999 ms after root", 999ms, Caller::Other, kThree, "2", 0},
        {"another user, a second after root", 1ms, Caller::Other, kThree, "3", 2},
        {"root again at once", 0s, Caller::Root, kOne, "1", 2},
        {"root once more at once", 0s, Caller::Root, kTwo, "2", 2},
        {"another user, a second later", 1s, Caller::Other, kThree, "3", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        now_ += step.later;
        // The listing changes before the call, so a kept answer shows an older count than the file
        // would give.
        listing(step.listing);
        Answer answer = status(step.caller);
        EXPECT_EQ(count(answer), step.count);
        EXPECT_EQ(answer.runs, step.runs);
        // Each run logs one event, and an answer from the cache logs none.
        EXPECT_EQ(answer.log_lines, step.runs);
    }
}

// A failed listing is kept like any other; the other two members are read at
// every call.
TEST_F(KeptStatus, UnknownIsKeptAndTheRestIsFresh) {
    no_listing();
    Answer first = status(Caller::Root);
    EXPECT_EQ(count(first), "unknown");
    // One run instead of two: once the listing for the count has failed, the one for the booted
    // entry is not tried.
    EXPECT_EQ(first.runs, 1u);
    EXPECT_EQ(first.reply.at("active_transactions"), "0");

    // From here a fresh listing would succeed and give "2", so "unknown" below can come only from
    // the cache.
    listing(kTwo);
    ASSERT_TRUE(quillond::dbus::start_transaction_call(*daemon_->transactions, "remove"));
    // Half the lifetime, so the failure is still kept.
    now_ += 500ms;
    Answer kept = status(Caller::Other);
    EXPECT_EQ(count(kept), "unknown");
    EXPECT_EQ(kept.runs, 0u);
    // The transaction started after root's call is counted although the ostree part is old.
    EXPECT_EQ(kept.reply.at("active_transactions"), "1");
    EXPECT_EQ(kept.reply.at("apt"), "needs_update");
    EXPECT_EQ(kept.reply.size(), 3u);
}

}  // namespace
