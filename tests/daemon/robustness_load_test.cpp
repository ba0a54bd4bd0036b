// Many callers at once: every call is answered, ids stay unique and the
// table's count of active records matches what was started.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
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

}  // namespace
