#pragma once
// The measurements: each starts what it needs, takes its figures and hands
// back its rows; nothing it started outlives it.

#include <vector>

#include "report.hpp"

namespace bench {

struct Counts {
    int round_trips = 20000;    // calls to each of Ping, echo, GetVersion
    long mid_records = 100000;  // the filled table's first stop
    long records = 1000000;     // and its last
    int table_blocks = 20;      // block pairs for each table-size ratio
    int start_block_calls = 1000;
    int status_block_calls = 25;
    int connection_blocks = 10;  // block pairs, 1 against 8 connections
    double connection_block_seconds = 0.3;
    int process_runs = 300;
    int flood_rounds = 5;  // quiet and flooded blocks, alternating
    int flood_block_calls = 1000;
    int flood_calls = 100;  // per flooding connection
    int large_input_pairs = 10;  // for each row: root's call against the refused one
};

// Small counts, for a run that only shows that every step works.
inline Counts smoke_counts() {
    return {.round_trips = 500,
            .mid_records = 2000,
            .records = 5000,
            .table_blocks = 2,
            .start_block_calls = 100,
            .status_block_calls = 5,
            .connection_blocks = 2,
            .connection_block_seconds = 0.1,
            .process_runs = 10,
            .flood_rounds = 1,
            .flood_block_calls = 200,
            .flood_calls = 10,
            .large_input_pairs = 1};
}

std::vector<Row> round_trips(const Counts& counts);
std::vector<Row> table_size(const Counts& counts);
std::vector<Row> unprivileged_flood(const Counts& counts);
std::vector<Row> large_input(const Counts& counts);
std::vector<Row> connections(const Counts& counts);
std::vector<Row> processes(const Counts& counts);

}  // namespace bench
