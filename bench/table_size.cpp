// Whether the table's size slows the daemon: StartTransaction and GetStatus
// as the table grows, and the memory each record takes.
#include <string>

#include "harness.hpp"
#include "measurements.hpp"

namespace bench {

namespace {

constexpr Goal kStartAtFull{Goal::Bound::AtLeast, 0.90};
constexpr Goal kStatusAtFull{Goal::Bound::AtMost, 1.10};
constexpr Goal kRssPerRecord{Goal::Bound::AtMost, 250, 0};

// StartTransaction calls per second over `calls`; each adds a record.
double start_rate(PrivateBus& bus, int calls) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) bus.start_transaction();
    return calls / (micros_since(start) / 1e6);
}

// GetStatus p50 over `calls`, microseconds.
double status_p50(PrivateBus& bus, int calls) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) times.push_back(timed_call(bus.client(), kStatus));
    return median(times);
}

std::string at(long records) { return " at " + std::to_string(records); }

constexpr const char* kStartEmptyRow = "StartTransaction calls/s, empty table";
constexpr const char* kStatusEmptyRow = "GetStatus p50 us, empty table";
constexpr const char* kRssRow = "RSS growth bytes/record";
const std::string kStartRow = "StartTransaction calls/s";
const std::string kStatusRow = "GetStatus p50 us";

}  // namespace

std::vector<Row> table_size(const Counts& c) {
    PrivateBus bus;
    status_p50(bus, 10);
    double status_empty = status_p50(bus, c.status_calls);
    const long rss_empty = bus.daemon_rss(), records_empty = bus.records();

    double start_empty = start_rate(bus, c.throughput_calls);
    bus.fill(c.mid_records - bus.records());
    const long mid = bus.records();
    double start_mid = start_rate(bus, c.throughput_calls);
    bus.fill(c.records - bus.records());
    const long rss_full = bus.daemon_rss(), records_full = bus.records();
    double start_full = start_rate(bus, c.throughput_calls);
    double status_full = status_p50(bus, c.status_calls);

    // Divided by what was added between the two readings.
    double per_record = double(rss_full - rss_empty) / double(records_full - records_empty);
    return {
        {kStartEmptyRow, fixed(start_empty, 0), "1.00", "", ""},
        {kStartRow + at(mid), fixed(start_mid, 0), fixed(start_mid / start_empty), "", ""},
        judged(kStartRow + at(records_full), fixed(start_full, 0), kStartAtFull.ratio(start_full / start_empty),
               kStartAtFull, start_full / start_empty),
        {kStatusEmptyRow, fixed(status_empty, 1), "1.00", "", ""},
        judged(kStatusRow + at(bus.records()), fixed(status_full, 1), kStatusAtFull.ratio(status_full / status_empty),
               kStatusAtFull, status_full / status_empty),
        judged(kRssRow, fixed(per_record, 1), "", kRssPerRecord, per_record),
    };
}

}  // namespace bench
