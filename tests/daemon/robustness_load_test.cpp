// Many callers at once: every call is answered, ids stay unique and the
// table's count of active records matches what was started; a flood of
// GetStatus calls from another user leaves root answered.

#include <gtest/gtest.h>
#include <grp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

constexpr int kConnections = 32;
constexpr int kCallsEach = 1000;

struct CallerResult {
    std::vector<std::string> ids;
    int answered = 0;
    std::vector<std::string> faults;  // the first few only

    void fault(std::string text) {
        if (faults.size() < 5) faults.push_back(std::move(text));
    }
};

void run_caller(const std::string& address, std::latch& start, CallerResult& result) {
    static const std::string kWords[] = {"install", "remove", "upgrade", "rollback", "deploy", "rebase"};
    BusClient client(address);
    start.arrive_and_wait();
    for (int i = 0; i < kCallsEach; ++i) {
        Reply started = client.call("StartTransaction", kWords[i % 6]);
        if (!started.ok() || started.signature() != "s") {
            result.fault("StartTransaction: " + started.error_name() + " " + started.error_message());
            continue;
        }
        std::string id = started.text();
        Reply status = client.call("GetTransactionStatus", id);
        if (!status.ok() || status.signature() != "s") {
            result.fault("GetTransactionStatus " + id + ": " + status.error_name() + " " + status.error_message());
            continue;
        }
        if (std::string state = status.text(); state != "pending") result.fault(id + " reads " + state);
        ++result.answered;
        result.ids.push_back(std::move(id));
    }
}

using ConcurrentLoad = DaemonTest;

TEST_F(ConcurrentLoad, ThirtyTwoConnectionsStartAndReadTransactions) {
    std::vector<CallerResult> results(kConnections);
    std::latch start(kConnections + 1);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back(run_caller, bus().address(), std::ref(start), std::ref(result));
    auto began = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::cout << kConnections * kCallsEach * 2 << " calls in " << took.count() << " ms\n";

    std::unordered_set<std::string> ids;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CallerResult& result = results[i];
        EXPECT_EQ(result.answered, kCallsEach) << "connection " << i;
        for (const auto& fault : result.faults) ADD_FAILURE() << "connection " << i << ": " << fault;
        for (const auto& id : result.ids) {
            if (!is_v4_uuid(id)) ADD_FAILURE() << "not an id: " << id;
            ids.insert(id);
        }
    }
    EXPECT_EQ(ids.size(), std::size_t{kConnections} * kCallsEach);
    nlohmann::json status = nlohmann::json::parse(call("GetStatus").text());
    EXPECT_EQ(status.at("active_transactions"), std::to_string(kConnections * kCallsEach));
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    EXPECT_TRUE(daemon().running());
}

// What a flood of GetStatus calls got back.
struct FloodCount {
    std::uint64_t answers = 0, errors = 0;
};

// One connection of the flood: each reply sends the next call until the
// deadline.
struct FloodLine {
    sd_bus* bus = nullptr;
    std::chrono::steady_clock::time_point deadline;
    FloodCount* count = nullptr;
};

int send_status_call(FloodLine& line);

int on_status_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& line = *static_cast<FloodLine*>(userdata);
    ++(sd_bus_message_is_method_error(reply, nullptr) ? line.count->errors : line.count->answers);
    if (std::chrono::steady_clock::now() < line.deadline) send_status_call(line);
    return 0;
}

int send_status_call(FloodLine& line) {
    return sd_bus_call_method_async(line.bus, nullptr, kBusName, kObjectPath, kInterface, "GetStatus",
                                    on_status_reply, &line, "");
}

// In a child process: drops to uid and gid 65534, keeps `in_flight` GetStatus
// calls outstanding on each of `connections` connections for `length`, then
// writes its count to `out` and ends.
[[noreturn]] void flood_as_nobody(const std::string& address, int connections, int in_flight,
                                  std::chrono::milliseconds length, int out) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(2);
    FloodCount count;
    std::vector<FloodLine> lines(static_cast<std::size_t>(connections));
    const auto deadline = std::chrono::steady_clock::now() + length;
    for (auto& line : lines) {
        line = {nullptr, deadline, &count};
        if (sd_bus_new(&line.bus) < 0 || sd_bus_set_address(line.bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(line.bus, 1) < 0 || sd_bus_start(line.bus) < 0)
            ::_exit(3);
        for (int i = 0; i < in_flight; ++i)
            if (send_status_call(line) < 0) ::_exit(4);
    }
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (auto& line : lines) {
            while (sd_bus_process(line.bus, nullptr) > 0) {
            }
            fds.push_back({sd_bus_get_fd(line.bus), static_cast<short>(sd_bus_get_events(line.bus)), 0});
        }
        ::poll(fds.data(), fds.size(), 10);
    }
    bool written = ::write(out, &count, sizeof count) == sizeof count;
    ::_exit(written ? 0 : 5);
}

class StatusFlood : public DaemonTest {
protected:
    // "Getting OSTree deployments" lines so far.
    std::size_t listings() {
        std::size_t n = 0;
        for (const auto& line : daemon().log_lines())
            if (is_log_line(line, " INFO", "quillon::daemon::ostree", "Getting OSTree deployments")) ++n;
        return n;
    }
};

// Another user keeps 16 x 64 GetStatus calls in flight. They are answered
// from the listing of the last second, so `ostree` runs a couple of times a
// second and root's calls go through; root's own GetStatus always lists.
TEST_F(StatusFlood, AnotherUsersFloodLeavesRootAnswered) {
    constexpr auto kFlood = 2500ms;
    const std::size_t runs_before = stubs().calls("ostree").size();
    const std::size_t listings_before = listings();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto began = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) flood_as_nobody(bus().address(), 16, 64, kFlood, fds[1]);
    ::close(fds[1]);

    // Root's calls while the flood runs: each must be answered within 5 s.
    ASSERT_TRUE(wait_until([&] { return listings() > listings_before; })) << "the flood did not reach the daemon";
    BusClient root(bus().address());
    root.set_call_timeout(5s);
    int status = 0, root_calls = 0;
    auto slowest = 0ms;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        auto asked = std::chrono::steady_clock::now();
        Reply version = root.call("GetVersion");
        ASSERT_TRUE(version.ok()) << "root's call " << root_calls << " during the flood: " << version;
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - asked));
        ++root_calls;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "flood ended with " << status;
    FloodCount count;
    ASSERT_EQ(::read(fds[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
    ::close(fds[0]);
    // Once root is answered again, every call of the flood has been handled.
    ASSERT_TRUE(call("GetVersion").ok());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::size_t runs = stubs().calls("ostree").size() - runs_before;
    std::cout << count.answers << " answers to the flood, " << runs << " runs of ostree in " << seconds
              << " s; root's slowest answer " << slowest.count() << " ms\n";

    EXPECT_EQ(count.errors, 0u);
    EXPECT_GT(root_calls, 0);
    // Two listings per refresh, at most one refresh in any second.
    EXPECT_LE(runs, 2 * (static_cast<std::size_t>(seconds) + 1));
    // Only the listings log; the answers from the kept listing write nothing.
    EXPECT_EQ(listings() - listings_before, runs);
    EXPECT_GT(count.answers, 10 * runs);

    // Root always lists, twice per call.
    for (int i = 1; i <= 3; ++i) {
        const std::size_t before = stubs().calls("ostree").size();
        EXPECT_TRUE(call("GetStatus").ok());
        EXPECT_EQ(stubs().calls("ostree").size(), before + 2) << "root's call " << i;
    }
    // Another user's call lists again once the kept listing is a second old.
    std::this_thread::sleep_for(1100ms);
    const std::size_t before = stubs().calls("ostree").size();
    auto other = dbus_send({"--print-reply", "--dest=" + std::string(kBusName), kObjectPath,
                            std::string(kInterface) + ".GetStatus"},
                           As::Nobody);
    EXPECT_TRUE(other.succeeded()) << other.stderr_data;
    EXPECT_EQ(stubs().calls("ostree").size(), before + 2);
}

}  // namespace
