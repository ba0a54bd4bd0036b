// Round trips against the floors: the bus's own Ping and a bare echo service
// (a service call crosses the bus twice, so the echo costs about 2 x Ping).
#include <array>
#include <utility>

#include "harness.hpp"
#include "measurements.hpp"

namespace bench {

namespace {

constexpr Goal kVersionToEcho{Goal::Bound::AtMost, 1.05, 2, "x echo"};

}  // namespace

std::vector<Row> round_trips(const Counts& counts) {
    PrivateBus bus({.echo_service = true});
    sd_bus* client = bus.client();
    std::vector<double> ping, echo, version;
    for (int i = 0; i < 200; ++i) call(client, kVersion), call(client, kEcho), call(client, kPing);
    // Interleaved in blocks, so that drift hits all three alike, and in the
    // reverse order every other block, so that none always runs first.
    using Sink = std::pair<const Target*, std::vector<double>*>;
    const std::array<Sink, 3> order{Sink{&kPing, &ping}, {&kEcho, &echo}, {&kVersion, &version}};
    const int blocks = 10, per = std::max(1, counts.round_trips / blocks);
    for (int b = 0; b < blocks; ++b)
        for (std::size_t k = 0; k < order.size(); ++k) {
            auto [target, sink] = order[b % 2 == 0 ? k : order.size() - 1 - k];
            for (int i = 0; i < per; ++i) sink->push_back(timed_call(client, *target));
        }
    auto p = percentiles(ping), e = percentiles(echo), v = percentiles(version);
    const double to_echo = v.p50 / e.p50;
    return {
        {"Ping (bus itself) p50 / p99 us", p50_p99(p), "", "context", ""},
        {"Echo service p50 / p99 us", p50_p99(e), fixed(e.p50 / p.p50) + "x Ping", "context", ""},
        judged("GetVersion p50 / p99 us", p50_p99(v), kVersionToEcho, to_echo),
        {"GetVersion p50 vs Ping", "", fixed(v.p50 / p.p50) + "x Ping", "context", ""},
    };
}

}  // namespace bench
