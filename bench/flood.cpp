// Root's calls while an unprivileged user floods the daemon with calls whose
// texts are as large as a message may reasonably be, and never reads a reply.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "harness.hpp"
#include "measurements.hpp"
#include "unprivileged.hpp"

namespace bench {

namespace {

constexpr Goal kFloodP99{Goal::Bound::AtMost, 3.00};
constexpr int kConnections = 4;
constexpr std::size_t kTextBytes = 1'000'000;
// Far beyond what the whole flood takes; a run past it has gone wrong.
constexpr std::chrono::seconds kFloodLimit{120};
constexpr std::chrono::seconds kExitLimit{10};

constexpr const char* kQuietRow = "GetVersion p50 / p99 us, quiet bus";
constexpr const char* kUnreadRow = "GetVersion p50 / p99 us, flood unread";
constexpr const char* kRatioRow = "GetVersion p99 under unprivileged flood";
constexpr const char* kSlowestRow = "Slowest root call while the flood arrives us";
constexpr const char* kRefusedRow = "Calls refused, daemon's queue full: flood, root";
constexpr const char* kGrowthRow = "Daemon RSS growth during the flood KiB";

// Half the calls ask for the status of a transaction with that text as its
// id, half for a property of that name; both are open to every user.
void send_flood(sd_bus* bus, int calls, const std::string& text) {
    for (int i = 0; i < calls; ++i) {
        sd_bus_message* m = nullptr;
        bool status = i % 2 == 0;
        int r = status ? sd_bus_message_new_method_call(bus, &m, kName, kPath, kName, "GetTransactionStatus")
                       : sd_bus_message_new_method_call(bus, &m, kName, kPath, "org.freedesktop.DBus.Properties",
                                                        "Get");
        if (r >= 0 && !status) r = sd_bus_message_append_basic(m, 's', kName);
        if (r >= 0) r = sd_bus_message_append_basic(m, 's', text.c_str());
        std::uint64_t cookie = 0;  // with a cookie the call expects a reply
        if (r >= 0) r = sd_bus_send(bus, m, &cookie);
        sd_bus_message_unref(m);
        if (r >= 0) r = sd_bus_flush(bus);
        if (r < 0) fail("flood call " + std::to_string(i) + ": " + std::strerror(-r));
    }
}

// The flooding child, once at uid 65534: reports its connections' names,
// floods on the word "go", then holds its connections, their replies unread,
// until the bench closes its end.
void flood_child(Unprivileged::Lines& lines, const std::string& address, int calls) {
    std::vector<Connection> connections;
    for (int i = 0; i < kConnections; ++i) {
        connections.emplace_back(address);
        lines.write(connections.back().unique_name());
    }
    lines.write("");
    if (!lines.read()) return;
    const std::string text(kTextBytes, 'x');
    std::vector<std::exception_ptr> errors(kConnections);
    {
        // Joined on every way out; a thread still joinable when it goes
        // would end the process without a report.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kConnections; ++i)
            threads.emplace_back([&, i] {
                try {
                    send_flood(connections[i].get(), calls, text);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
    }
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    while (lines.read()) {
    }
}

// The bench's side of the flooding child.
class Flood {
public:
    Flood(const std::string& address, int calls)
        : child_("the flooding child",
                 [&](Unprivileged::Lines& lines) { flood_child(lines, address, calls); }) {
        for (std::string line; !(line = child_.read(kExitLimit)).empty();) names_.push_back(line);
    }

    const std::vector<std::string>& names() const { return names_; }
    void start() { child_.write("go"); }
    // Fails if the child has reported an error or ended.
    void check() { child_.check(); }
    // Lets the child close its connections, and waits for it to end.
    void release() { child_.release(kExitLimit); }

private:
    Unprivileged child_;
    std::vector<std::string> names_;
};

// What the bus answers for the daemon while more than max_outgoing_bytes
// wait for it to read them.
constexpr std::string_view kQueueFull = "org.freedesktop.DBus.Error.LimitsExceeded";

// A monitor on the bus that counts the replies addressed to the flooding
// connections: one from the daemon means it has read and answered a call;
// the bus's refusal, that the call never reached it since the daemon's
// queue on the bus was full.
class ReplyCount {
public:
    ReplyCount(const std::string& address, std::string daemon, const std::vector<std::string>& callers)
        : monitor_(address, true), daemon_(std::move(daemon)), callers_(callers) {
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(monitor_.get(), &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
        for (const auto& name : callers_)
            if (r >= 0) r = sd_bus_message_append_basic(m, 's', ("destination='" + name + "'").c_str());
        if (r >= 0) r = sd_bus_message_close_container(m);
        std::uint32_t flags = 0;
        if (r >= 0) r = sd_bus_message_append_basic(m, 'u', &flags);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0) r = sd_bus_call(monitor_.get(), m, 0, &error, nullptr);
        std::string why = error.message ? error.message : std::strerror(-r);
        sd_bus_message_unref(m);
        sd_bus_error_free(&error);
        if (r < 0) fail("BecomeMonitor failed: " + why);
    }

    // Takes in what the bus has copied to the monitor so far.
    void take() {
        for (;;) {
            sd_bus_message* m = nullptr;
            int r = sd_bus_process(monitor_.get(), &m);
            if (r < 0) fail(std::string("the monitor lost the bus: ") + std::strerror(-r));
            if (m) count(m);
            sd_bus_message_unref(m);
            if (r == 0) return;
        }
    }
    int answered() const { return answered_; }
    int refused() const { return refused_; }

private:
    void count(sd_bus_message* m) {
        const char* destination = sd_bus_message_get_destination(m);
        const char* sender = sd_bus_message_get_sender(m);
        if (!destination || std::find(callers_.begin(), callers_.end(), destination) == callers_.end()) return;
        std::uint8_t type = 0;
        sd_bus_message_get_type(m, &type);
        if (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR) return;
        if (sender && daemon_ == sender) {
            ++answered_;
            return;
        }
        const sd_bus_error* e = sd_bus_message_get_error(m);
        if (e && e->name && e->name == kQueueFull) {
            ++refused_;
            return;
        }
        fail(std::string("a flood call did not reach the daemon: ") + (e && e->name ? e->name : "?") + ": " +
             (e && e->message ? e->message : ""));
    }

    Connection monitor_;
    std::string daemon_;
    std::vector<std::string> callers_;
    int answered_ = 0, refused_ = 0;
};

}  // namespace

std::vector<Row> unprivileged_flood(const Counts& c) {
    if (::geteuid() != 0)
        return skipped_without_root({{kQuietRow, "context"},
                                     {kUnreadRow, "context"},
                                     {kRatioRow, kFloodP99.text()},
                                     {kSlowestRow, "report"},
                                     {kRefusedRow, "report"},
                                     {kGrowthRow, "report"}},
                                    "dropping to uid 65534 needs root");
    PrivateBus bus;
    sd_bus* root = bus.client();
    const std::string daemon = bus.daemon_unique_name();
    for (int i = 0; i < 200; ++i) call(root, kVersion);
    auto block = [&](std::vector<double>& sink) {
        for (int i = 0; i < c.flood_block_calls; ++i) sink.push_back(timed_call(root, kVersion));
    };

    // Quiet and flooded in turn, so that the machine's drift falls on both:
    // the quiet block before the flood in one round and after it (once the
    // flood's connections have gone) in the next, so that neither state
    // always runs first.
    std::vector<double> quiet, unread;
    double slowest = 0;
    long during = 0, root_refused = 0, flood_refused = 0, growth = 0;
    for (int round = 0; round < c.flood_rounds; ++round) {
        const bool quiet_first = round % 2 == 0;
        if (quiet_first) block(quiet);
        Flood flood(bus.address(), c.flood_calls);
        for (const auto& name : flood.names())
            if (unix_user(root, name) != kNobody) fail("flood connection " + name + " is not uid 65534's");
        const long rss_before = bus.daemon_rss();
        {
            ReplyCount replies(bus.address(), daemon, flood.names());
            const int expected = kConnections * c.flood_calls;
            const auto deadline = Clock::now() + kFloodLimit;
            flood.start();
            // Until every flood call has its answer, the daemon's or the bus's.
            while (replies.answered() + replies.refused() < expected) {
                auto start = Clock::now();
                auto version = try_call(root, kVersion);
                ++during;
                if (version)
                    slowest = std::max(slowest, micros_since(start));
                else if (version.error().name == kQueueFull)
                    ++root_refused;
                else
                    fail("GetVersion failed: " + version.error().name + ": " + version.error().message);
                replies.take();
                flood.check();
                if (Clock::now() > deadline)
                    fail("the daemon answered " + std::to_string(replies.answered()) + " of " +
                         std::to_string(expected) + " flood calls in time");
            }
            flood_refused += replies.refused();
        }
        growth = std::max(growth, bus.daemon_rss() - rss_before);
        block(unread);
        flood.release();
        for (const auto& name : flood.names())
            if (!wait_until([&] { return !has_owner(root, name); }, kExitLimit))
                fail("the bus still lists flood connection " + name);
        if (!quiet_first) block(quiet);
    }

    auto q = percentiles(quiet), u = percentiles(unread);
    double ratio = u.p99 / q.p99;
    return {
        {kQuietRow, p50_p99(q), "", "context", ""},
        {kUnreadRow, p50_p99(u), "", "context", ""},
        judged(kRatioRow, "", kFloodP99, ratio),
        {kSlowestRow, fixed(slowest, 0) + " (of " + std::to_string(during) + ")", "", "report", ""},
        {kRefusedRow,
         std::to_string(flood_refused) + " of " + std::to_string(long(c.flood_rounds) * kConnections * c.flood_calls) +
             ", " + std::to_string(root_refused) + " of " + std::to_string(during),
         "", "report", ""},
        {kGrowthRow, fixed(double(growth) / 1024, 0), "", "report", ""},
    };
}

}  // namespace bench
