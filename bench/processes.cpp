// Whole processes against their floors: `quillon --version` against a C++
// hello world built like it, and `quillon status` against a process of the
// same build that runs the same child programs alone.
#include "common/process.hpp"
#include "harness.hpp"
#include "measurements.hpp"

namespace bench {

namespace {

constexpr Goal kVersionToHello{Goal::Bound::AtMost, 1.20};
constexpr Goal kStatusToChildren{Goal::Bound::AtMost, 1.05};

double run_micros(const std::string& program, const std::vector<std::string>& args,
                  const common::ProcessOptions& options) {
    auto start = Clock::now();
    auto r = common::run_process(program, args, options);
    if (!r) fail("cannot run " + program);
    return micros_since(start);
}

}  // namespace

std::vector<Row> processes(const Counts& c) {
    StubDir stubs;
    const std::string bin = BENCH_BIN_DIR;
    common::ProcessOptions plain{environment_with({"NO_COLOR=1"})};
    common::ProcessOptions stubbed{environment_with({"NO_COLOR=1", stubs.path()})};
    // Interleaved run by run.
    std::vector<double> version, hello, status, children;
    for (int i = 0; i < c.process_runs; ++i) {
        version.push_back(run_micros(bin + "/quillon", {"--version"}, plain));
        hello.push_back(run_micros(bin + "/bench/bench_hello", {}, plain));
        status.push_back(run_micros(bin + "/quillon", {"status"}, stubbed));
        children.push_back(run_micros(bin + "/bench/bench_children", {}, stubbed));
    }
    double v = median(version), h = median(hello), s = median(status), k = median(children);
    return {
        {"hello-world process us", fixed(h, 0), "1.00", "", ""},
        judged("quillon --version us", fixed(v, 0), kVersionToHello, v / h),
        {"status children alone (one process) us", fixed(k, 0), "1.00", "", ""},
        judged("quillon status us", fixed(s, 0), kStatusToChildren, s / k),
    };
}

}  // namespace bench
