// Calls per second from one connection and from eight: the daemon runs every
// call on one thread, so eight gain only from overlapping the bus's work
// with the daemon's.
#include <unistd.h>

#include <atomic>
#include <exception>
#include <thread>

#include "harness.hpp"
#include "measurements.hpp"

namespace bench {

namespace {

// GetTransactionStatus calls per second over `seconds`, each of `count`
// connections calling in turn as fast as it is answered.
double rate(const std::string& address, int count, double seconds, const std::string& id) {
    std::vector<Connection> connections;
    for (int i = 0; i < count; ++i) connections.emplace_back(address);
    std::atomic<long> total{0};
    std::vector<std::exception_ptr> errors(count);
    // Asked to stop and joined on every way out, a throw while they start
    // included: a thread still joinable when it goes would end the bench
    // without unwinding.
    std::vector<std::jthread> threads;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i](std::stop_token stop) {
            try {
                long n = 0;
                for (; !stop.stop_requested(); ++n) call(connections[i].get(), kTransactionStatus, id.c_str());
                total += n;
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (auto& t : threads) t.request_stop();
    threads.clear();
    double elapsed = micros_since(start) / 1e6;
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return double(total) / elapsed;
}

constexpr const char* kRow = "GetTransactionStatus calls/s, 8 / 1 connections";

}  // namespace

std::vector<Row> connections(const Counts& c) {
    if (::geteuid() != 0)
        return skipped_without_root({{kRow, "report"}},
                                    "its transaction needs StartTransaction, root's only");
    PrivateBus bus;
    const std::string id = bus.start_transaction();
    const double seconds = c.connection_block_seconds;
    Paired p = alternate(
        c.connection_blocks, [&] { return rate(bus.address(), 8, seconds, id); },
        [&] { return rate(bus.address(), 1, seconds, id); });
    return {{kRow, a_and_b(p, 0), fixed(p.ratio), "report", ""}};
}

}  // namespace bench
