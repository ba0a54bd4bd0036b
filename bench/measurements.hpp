#pragma once
// The measurements: each starts what it needs, takes its figures and hands
// back its rows; nothing it started outlives it.

#include <vector>

#include "report.hpp"

namespace bench {

struct Counts {
    int round_trips = 20000;        // calls to each of Ping, echo, GetVersion
    int throughput_calls = 20000;   // StartTransaction calls at each table size
    long mid_records = 100000;      // the table's first stop
    long records = 1000000;         // and its last
    int status_calls = 300;         // GetStatus calls at each end
    double concurrent_seconds = 2.0;
    int process_runs = 300;
};

// Small counts, for a run that only shows that every step works.
inline Counts smoke_counts() { return {500, 500, 2000, 5000, 20, 0.3, 10}; }

std::vector<Row> round_trips(const Counts& counts);
std::vector<Row> table_size(const Counts& counts);
std::vector<Row> connections(const Counts& counts);
std::vector<Row> processes(const Counts& counts);

}  // namespace bench
