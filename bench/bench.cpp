// Measures quillond and quillon against the floors they stand on: the bus's
// own Ping, a bare echo service on the same bus, a hello-world process and
// the child programs that `quillon status` runs. Prints one table; every
// ratio in it is taken between two states measured side by side.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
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
    {"large input", bench::large_input},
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
    // Everything is caught here, whatever its type: an exception that left
    // main would end the bench without unwinding the stack, so no fixture on
    // it would end its bus and daemon or remove its directory.
    const char* step = "start";
    try {
        bench::pin_the_bench();
        bench::clean_up_on_signals();
        std::vector<bench::Row> rows;
        for (const auto& m : kMeasurements) {
            step = m.name;
            auto more = m.run(counts);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        step = "table";
        bench::print_table(rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s: %s\n", step, e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "bench: %s: an exception of unknown type\n", step);
        return 1;
    }
    return 0;
}
