// Whether the table's size slows the daemon: two private buses, each with a
// quillond of its own, one filled and one left empty, called in alternating
// blocks so that the machine's drift falls on both alike.
#include <unistd.h>

#include <string>

#include "harness.hpp"
#include "measurements.hpp"

namespace bench {

namespace {

constexpr Goal kStartAtFull{Goal::Bound::AtLeast, 0.90};
constexpr Goal kStatusAtFull{Goal::Bound::AtMost, 1.10};
constexpr Goal kRssPerRecord{Goal::Bound::AtMost, 250, 1};

// StartTransaction calls per second over one block; each adds a record.
double start_rate(PrivateBus& bus, int calls) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) bus.start_transaction();
    return calls / (micros_since(start) / 1e6);
}

// GetStatus p50 over one block, microseconds.
double status_p50(PrivateBus& bus, int calls) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) times.push_back(timed_call(bus.client(), kStatus));
    return median(times);
}

Paired start_rates(PrivateBus& full, PrivateBus& empty, const Counts& c) {
    return alternate(
        c.table_blocks, [&] { return start_rate(full, c.start_block_calls); },
        [&] { return start_rate(empty, c.start_block_calls); });
}

// The filled table's figure and the empty one's, each the median of its
// blocks; the ratio beside them is the median of the pairs' ratios.
std::string against_empty(const std::string& figure, long records) {
    return figure + ", " + std::to_string(records) + " / empty";
}

const std::string kStartRow = "StartTransaction calls/s";
const std::string kStatusRow = "GetStatus p50 us";
constexpr const char* kRssRow = "RSS growth bytes/record";

}  // namespace

std::vector<Row> table_size(const Counts& c) {
    if (::geteuid() != 0)
        return skipped_without_root({{against_empty(kStartRow, c.mid_records), ""},
                                     {against_empty(kStartRow, c.records), kStartAtFull.text()},
                                     {against_empty(kStatusRow, c.records), kStatusAtFull.text()},
                                     {kRssRow, kRssPerRecord.text()}},
                                    "StartTransaction answers only root");
    PrivateBus full, empty;
    // Warm both alike; no records yet, so the first memory reading is of an
    // empty table.
    for (PrivateBus* bus : {&full, &empty}) {
        for (int i = 0; i < 200; ++i) call(bus->client(), kVersion);
        status_p50(*bus, 10);
    }
    const long rss_empty = full.daemon_rss(), records_empty = full.records();

    full.fill(c.mid_records - full.records());
    const long mid = full.records();
    Paired start_mid = start_rates(full, empty, c);

    full.fill(c.records - full.records());
    const long rss_full = full.daemon_rss(), records_full = full.records();
    // GetStatus first, since StartTransaction adds to the table.
    Paired status = alternate(
        c.table_blocks, [&] { return status_p50(full, c.status_block_calls); },
        [&] { return status_p50(empty, c.status_block_calls); });
    Paired start_full = start_rates(full, empty, c);

    double per_record = double(rss_full - rss_empty) / double(records_full - records_empty);
    return {
        {against_empty(kStartRow, mid), a_and_b(start_mid, 0), fixed(start_mid.ratio), "", ""},
        judged(against_empty(kStartRow, records_full), a_and_b(start_full, 0), kStartAtFull, start_full.ratio),
        judged(against_empty(kStatusRow, records_full), a_and_b(status, 1), kStatusAtFull, status.ratio),
        judged_value(kRssRow, kRssPerRecord, per_record),
    };
}

}  // namespace bench
