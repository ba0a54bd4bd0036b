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
    std::atomic<bool> stop{false};
    std::vector<std::exception_ptr> errors(count);
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            try {
                long n = 0;
                for (; !stop; ++n) call(connections[i].get(), kTransactionStatus, id.c_str());
                total += n;
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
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
