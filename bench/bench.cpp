// Measures quillond and quillon against the floors they stand on: the bus's
// own Ping, a bare echo service on the same bus, a hello-world process and
// the child programs that `quillon status` runs. Prints one table; every
// ratio in it is taken between two states measured side by side.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.hpp"
#include "measurements.hpp"

namespace {

using Measure = std::vector<bench::Row> (*)(const bench::Counts&);

struct Measurement {
    const char* name;
    Measure run;
};

constexpr Measurement kMeasurements[] = {
    {"round trips", bench::round_trips},
    {"table size", bench::table_size},
    {"unprivileged flood", bench::unprivileged_flood},
    {"connections", bench::connections},
    {"processes", bench::processes},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Counts counts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--smoke") {
            counts = bench::smoke_counts();
        } else if (a == "--records" && i + 1 < argc) {
            counts.records = std::atol(argv[++i]);
            counts.mid_records = counts.records / 10;
        } else {
            std::fprintf(stderr, "usage: quillon_bench [--smoke] [--records N]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    bench::pin_the_bench();
    bench::clean_up_on_signals();
    std::vector<bench::Row> rows;
    for (const auto& m : kMeasurements) {
        try {
            auto more = m.run(counts);
            rows.insert(rows.end(), more.begin(), more.end());
        } catch (const bench::Failure& e) {
            std::fprintf(stderr, "bench: %s: %s\n", m.name, e.what());
            return 1;
        }
    }
    bench::print_table(rows);
    return 0;
}
