// Measures quillond and quillon against the floors they stand on: the bus's
// own Ping, a bare echo service on the same bus, a hello-world process and
// the child programs that `quillon status` runs. Prints one table of ratios.
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The defaults are the full run. main's --smoke list assigns these fields by position, so adding
// or reordering one means changing that list too.
struct Counts {
    int round_trips = 20000;
    int throughput_calls = 20000;
    int mid_records = 100000;
    int records = 1000000;
    int status_calls = 300;
    double concurrent_seconds = 2.0;
    int process_runs = 300;
};

std::vector<pid_t> children;  // killed on the way out, also when a step fails

// std::exit does not unwind main's stack, so the children that spawn recorded are signalled here
// first. Callers rely on this not returning: they use their results straight after the check.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    for (pid_t p : children) kill(p, SIGTERM);
    std::exit(1);
}

// Element 0 of argv is the program name itself, and both arrays end in a null pointer, as exec
// requires. They only borrow the strings' characters, so program, args and env must stay alive
// until posix_spawnp returns.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // All three standard streams of the child go to /dev/null, which keeps its output out of the
    // table printed on stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int e = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (e) fail("cannot start " + program + ": " + std::strerror(e));
    children.push_back(pid);
    return pid;
}

// Entries in extra win over inherited ones of the same name: with "PATH=/x" in extra, the
// inherited PATH is left out while an inherited HOME is appended.
std::vector<std::string> environment_with(std::vector<std::string> extra) {
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // The "=" is part of the compared prefix, so an extra "PATHS=1" does not hide the
        // inherited PATH.
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
        if (!replaced) extra.push_back(entry);
    }
    return extra;
}

// Marking the connection as a bus client makes sd-bus send the Hello call that gives it a unique
// name, and this has to be set before sd_bus_start. The caller owns the returned reference and
// drops it with sd_bus_flush_close_unref.
sd_bus* connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        fail("cannot connect to " + address);
    return bus;
}

// A spawned service needs time to claim its name, so this asks every 10 ms, up to 500 times, for
// about 5 s in all. The zero mask and null output request no credentials; only the return code
// matters.
void wait_for_name(sd_bus* bus, const char* name) {
    for (int i = 0; i < 500; ++i) {
        if (sd_bus_get_name_creds(bus, name, 0, nullptr) >= 0) return;
        usleep(10000);
    }
    fail(std::string("name never appeared: ") + name);
}

constexpr const char* kName = "org.cobaltforge.quillon1";
constexpr const char* kPath = "/org/cobaltforge/quillon1";

struct Target {
    const char* destination;
    const char* path;
    const char* interface;
    const char* member;
};

constexpr Target kPing{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping"};
constexpr Target kEcho{"org.cobaltforge.bench.Echo", "/echo", "org.cobaltforge.bench.Echo", "Echo"};
constexpr Target kVersion{kName, kPath, kName, "GetVersion"};
constexpr Target kStatus{kName, kPath, kName, "GetStatus"};

// Makes one blocking call and throws the reply away. Without types the method gets no arguments;
// with types, arg goes through a C variadic list unchecked, so types must describe exactly one
// string, as "s" does.
void call(sd_bus* bus, const Target& t, const char* types = nullptr, const char* arg = nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = types ? sd_bus_call_method(bus, t.destination, t.path, t.interface, t.member, &error, &reply, types, arg)
                  : sd_bus_call_method(bus, t.destination, t.path, t.interface, t.member, &error, &reply, nullptr);
    if (r < 0) fail(std::string(t.member) + " failed: " + (error.message ? error.message : std::strerror(-r)));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

std::string start_transaction(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, kName, kPath, kName, "StartTransaction", &error, &reply, "s", "install") < 0)
        fail(std::string("StartTransaction failed: ") + (error.message ? error.message : "?"));
    const char* id = nullptr;
    sd_bus_message_read(reply, "s", &id);
    // id points into the reply's own memory, so it is copied before the reply is released.
    std::string out = id ? id : "";
    sd_bus_message_unref(reply);
    return out;
}

// Fills the table quickly: many StartTransaction calls in flight at once.
void fill(sd_bus* bus, long count) {
    // Pending callbacks write to done, a local, by address. That holds because the loop ends only
    // when each request sent has been answered, or through fail, which exits. With a count of zero
    // or less nothing is sent.
    long sent = 0, done = 0;
    auto on_reply = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        if (sd_bus_message_is_method_error(m, nullptr)) fail("StartTransaction failed while filling");
        ++*static_cast<long*>(userdata);
        return 0;
    };
    while (done < count) {
        // At most 64 requests are unanswered at a time: after 64 sends this loop stops, and if 3
        // replies arrive, the next pass sends 3 more.
        while (sent < count && sent - done < 64) {
            if (sd_bus_call_method_async(bus, nullptr, kName, kPath, kName, "StartTransaction", on_reply, &done, "s",
                                         "install") < 0)
                fail("cannot queue StartTransaction");
            ++sent;
        }
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) fail("bus lost while filling");
        // A positive result means sd-bus made progress and may have more to handle at once, so the
        // blocking wait comes only after it reports nothing to do.
        if (r == 0) sd_bus_wait(bus, UINT64_MAX);
    }
}

struct Percentiles {
    double p50, p99;
};

// Takes a copy because it sorts. v must not be empty, since the indexes are read unchecked. With
// 300 samples p50 is element 150 and p99 element 297, both counted from zero; nothing is
// interpolated.
Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

double median_of(std::vector<double> v) { return percentiles(std::move(v)).p50; }

double calls_per_second(int calls, const std::function<void()>& one) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) one();
    return calls / (micros_since(start) / 1e6);
}

long rss_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The line reads "VmRSS:", blanks, a number and "kB". substr(6) skips the label, stol skips
    // the blanks and stops at the unit, and 1024 turns kB into bytes.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return 0;
}

// Each thread opens its own connection, as an sd_bus object must not be used by several threads at
// once. The clock starts just before go and is read after the joins, so calls still in flight at
// stop count in both the total and the time.
double concurrent_rate(const std::string& address, int connections, double seconds, const std::string& id) {
    std::atomic<long> total{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&] {
            sd_bus* bus = connect(address);
            while (!go) std::this_thread::yield();
            long n = 0;
            while (!stop) {
                call(bus, {kName, kPath, kName, "GetTransactionStatus"}, "s", id.c_str());
                ++n;
            }
            total += n;
            sd_bus_flush_close_unref(bus);
        });
    }
    // Gives the threads time to connect and reach the go loop, so that connection set-up stays out
    // of the timed part.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    return total / (micros_since(start) / 1e6);
}

double run_micros(const std::string& program, const std::vector<std::string>& args,
                  const common::ProcessOptions& options) {
    auto start = Clock::now();
    auto r = common::run_process(program, args, options);
    if (!r) fail("cannot run " + program);
    return micros_since(start);
}

struct Row {
    std::string figure, value, ratio, goal, met;
};

// Rounds for display only. Verdicts compare the unrounded numbers, so a ratio of 1.054 against a
// goal of 1.05 shows as 1.05 yet is marked "no".
std::string fixed(double v, int digits = 2) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

void print_table(const std::vector<Row>& rows) {
    size_t w[5] = {6, 5, 5, 4, 3};
    for (auto& r : rows) {
        w[0] = std::max(w[0], r.figure.size());
        w[1] = std::max(w[1], r.value.size());
        w[2] = std::max(w[2], r.ratio.size());
        w[3] = std::max(w[3], r.goal.size());
        w[4] = std::max(w[4], r.met.size());
    }
    auto line = [&](const Row& r) {
        std::printf("| %-*s | %*s | %*s | %-*s | %-*s |\n", int(w[0]), r.figure.c_str(), int(w[1]), r.value.c_str(),
                    int(w[2]), r.ratio.c_str(), int(w[3]), r.goal.c_str(), int(w[4]), r.met.c_str());
    };
    line({"figure", "value", "ratio", "goal", "met"});
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 2, '-').c_str(),
                std::string(w[2] + 2, '-').c_str(), std::string(w[3] + 2, '-').c_str(),
                std::string(w[4] + 2, '-').c_str());
    for (auto& r : rows) line(r);
}

std::string verdict(bool met) { return met ? "yes" : "no"; }

}  // namespace

int main(int argc, char** argv) {
    Counts counts;
    // Options apply from left to right. --smoke overwrites the whole struct, so --records must
    // follow it to have an effect: "--smoke --records 10000" gives table sizes of 1000 and 10000.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--smoke") {
            counts = {500, 500, 2000, 5000, 20, 0.3, 10};
        } else if (a == "--records" && i + 1 < argc) {
            counts.records = std::atoi(argv[++i]);
            counts.mid_records = counts.records / 10;
        } else {
            std::fprintf(stderr, "usage: quillon_bench [--smoke] [--records N]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    const std::string bin = BENCH_BIN_DIR;

    char dir_template[] = "/tmp/quillon-bench-XXXXXX";
    if (!mkdtemp(dir_template)) fail("mkdtemp");
    const std::string dir = dir_template;
    const std::string address = "unix:path=" + dir + "/bus";
    {
        std::ifstream in(BENCH_BUS_CONFIG);
        std::stringstream config;
        config << in.rdbuf();
        std::string text = config.str();
        // The 9 is the length of "@ADDRESS@". The template must contain it: find would otherwise
        // return npos and replace would throw std::out_of_range.
        text.replace(text.find("@ADDRESS@"), 9, address);
        std::ofstream(dir + "/bus.conf") << text;
        mkdir((dir + "/stubs").c_str(), 0755);
        std::ofstream(dir + "/stubs/ostree") << "#!/bin/sh\nexit 0\n";
        std::ofstream(dir + "/stubs/apt-get") << "#!/bin/sh\nexit 0\n";
        chmod((dir + "/stubs/ostree").c_str(), 0755);
        chmod((dir + "/stubs/apt-get").c_str(), 0755);
    }
    // The stub directory comes first, so ostree and apt-get looked up through this PATH resolve to
    // scripts that exit at once with 0, and the real tools' cost stays out of the figures.
    const std::string path = "PATH=" + dir + "/stubs:/usr/local/bin:/usr/bin:/bin";
    auto env = environment_with({"DBUS_SYSTEM_BUS_ADDRESS=" + address, path, "NO_COLOR=1"});

    // --nofork keeps the bus in the process whose pid spawn returns, so cleanup can signal it and
    // wait for it.
    pid_t bus_pid = spawn("dbus-daemon", {"--config-file=" + dir + "/bus.conf", "--nofork", "--nopidfile"}, env);
    for (int i = 0; i < 500 && access((dir + "/bus").c_str(), F_OK) != 0; ++i) usleep(10000);
    pid_t echo_pid = spawn(bin + "/bench/bench_echo_service", {}, env);
    pid_t daemon_pid = spawn(bin + "/quillond", {}, env);
    // The services are signalled ahead of the bus, and all three are reaped before the directory
    // that holds the socket is deleted.
    auto cleanup = [&] {
        kill(daemon_pid, SIGTERM);
        kill(echo_pid, SIGTERM);
        kill(bus_pid, SIGTERM);
        for (pid_t p : {daemon_pid, echo_pid, bus_pid}) waitpid(p, nullptr, 0);
        std::string rm = "rm -rf '" + dir + "'";
        if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "bench: could not remove %s\n", dir.c_str());
    };

    sd_bus* bus = connect(address);
    wait_for_name(bus, kName);
    wait_for_name(bus, kEcho.destination);
    std::vector<Row> rows;

    // 1. Round trips, interleaved in blocks so that drift hits all three alike.
    {
        std::vector<double> ping, echo, version;
        const int blocks = 10, per = std::max(1, counts.round_trips / blocks);
        for (int i = 0; i < 200; ++i) call(bus, kVersion), call(bus, kEcho), call(bus, kPing);
        for (int b = 0; b < blocks; ++b) {
            for (auto [target, sink] : {std::pair{&kPing, &ping}, {&kEcho, &echo}, {&kVersion, &version}}) {
                for (int i = 0; i < per; ++i) {
                    auto start = Clock::now();
                    call(bus, *target);
                    // The elapsed time is computed as the argument, before push_back runs, so
                    // growth of the vector is not part of the sample.
                    sink->push_back(micros_since(start));
                }
            }
        }
        auto p = percentiles(ping), e = percentiles(echo), v = percentiles(version);
        rows.push_back({"Ping (bus itself) p50 / p99 us", fixed(p.p50, 1) + " / " + fixed(p.p99, 1), "", "context", ""});
        rows.push_back({"Echo service p50 / p99 us", fixed(e.p50, 1) + " / " + fixed(e.p99, 1),
                        fixed(e.p50 / p.p50) + "x Ping", "context", ""});
        rows.push_back({"GetVersion p50 / p99 us", fixed(v.p50, 1) + " / " + fixed(v.p99, 1),
                        fixed(v.p50 / e.p50) + "x echo", "<= 1.05x echo", verdict(v.p50 <= 1.05 * e.p50)});
        rows.push_back({"GetVersion p50 vs Ping", "", fixed(v.p50 / p.p50) + "x Ping", "context", ""});
    }

    // 3 (first half). GetStatus and RSS on the empty table.
    for (int i = 0; i < 10; ++i) call(bus, kStatus);
    std::vector<double> status_empty;
    for (int i = 0; i < counts.status_calls; ++i) {
        auto start = Clock::now();
        call(bus, kStatus);
        status_empty.push_back(micros_since(start));
    }
    long rss_before = rss_bytes(daemon_pid);

    // 2. StartTransaction throughput as the table grows.
    double st_empty = calls_per_second(counts.throughput_calls, [&] { start_transaction(bus); });
    // records tracks the table size by hand. With the defaults the first batch leaves 20000, fill
    // adds 80000 to reach 100000, the second batch ends at 120000, and fill adds 880000 to reach
    // 1000000. A StartTransaction added in between must be counted here too.
    long records = counts.throughput_calls;
    fill(bus, counts.mid_records - records);
    records = counts.mid_records;
    double st_mid = calls_per_second(counts.throughput_calls, [&] { start_transaction(bus); });
    records += counts.throughput_calls;
    fill(bus, counts.records - records);
    records = counts.records;
    long rss_after = rss_bytes(daemon_pid);
    double st_full = calls_per_second(counts.throughput_calls, [&] { start_transaction(bus); });
    // The last batch counts too, so by default GetStatus is labelled with 1020000 and not 1000000.
    records += counts.throughput_calls;
    rows.push_back({"StartTransaction calls/s, empty table", fixed(st_empty, 0), "1.00", "", ""});
    rows.push_back({"StartTransaction calls/s at " + std::to_string(counts.mid_records), fixed(st_mid, 0),
                    fixed(st_mid / st_empty), "", ""});
    rows.push_back({"StartTransaction calls/s at " + std::to_string(counts.records), fixed(st_full, 0),
                    fixed(st_full / st_empty), ">= 0.90", verdict(st_full >= 0.9 * st_empty)});

    std::vector<double> status_full;
    for (int i = 0; i < counts.status_calls; ++i) {
        auto start = Clock::now();
        call(bus, kStatus);
        status_full.push_back(micros_since(start));
    }
    double se = median_of(status_empty), sf = median_of(status_full);
    rows.push_back({"GetStatus p50 us, empty table", fixed(se, 1), "1.00", "", ""});
    rows.push_back({"GetStatus p50 us at " + std::to_string(records), fixed(sf, 1), fixed(sf / se),
                    "<= 1.10 (noise)", verdict(sf <= 1.10 * se)});

    // 4. Memory per record.
    double per_record = double(rss_after - rss_before) / double(counts.records - counts.throughput_calls);
    rows.push_back({"RSS growth bytes/record", fixed(per_record, 1), "", "<= 250", verdict(per_record <= 250)});

    // 5. Concurrent connections.
    std::string id = start_transaction(bus);
    double one = concurrent_rate(address, 1, counts.concurrent_seconds, id);
    double eight = concurrent_rate(address, 8, counts.concurrent_seconds, id);
    rows.push_back({"GetTransactionStatus calls/s, 1 connection", fixed(one, 0), "1.00", "", ""});
    rows.push_back({"GetTransactionStatus calls/s, 8 connections", fixed(eight, 0), fixed(eight / one), "report", ""});

    // 6. Whole processes, interleaved run by run.
    {
        // Only stubbed puts the stub directory on PATH. The status command and bench_children both
        // start ostree, so both must find the same quick script, or s / c would compare different
        // work.
        common::ProcessOptions plain;
        plain.environment = environment_with({"NO_COLOR=1"});
        common::ProcessOptions stubbed;
        stubbed.environment = environment_with({"NO_COLOR=1", path});
        std::vector<double> version, hello, status, children;
        for (int i = 0; i < counts.process_runs; ++i) {
            version.push_back(run_micros(bin + "/quillon", {"--version"}, plain));
            hello.push_back(run_micros(bin + "/bench/bench_hello", {}, plain));
            status.push_back(run_micros(bin + "/quillon", {"status"}, stubbed));
            children.push_back(run_micros(bin + "/bench/bench_children", {}, stubbed));
        }
        double v = median_of(version), h = median_of(hello), s = median_of(status), c = median_of(children);
        rows.push_back({"hello-world process us", fixed(h, 0), "1.00", "", ""});
        rows.push_back({"quillon --version us", fixed(v, 0), fixed(v / h), "<= 1.20", verdict(v <= 1.2 * h)});
        rows.push_back({"status children alone (one process) us", fixed(c, 0), "1.00", "", ""});
        rows.push_back({"quillon status us", fixed(s, 0), fixed(s / c), "<= 1.05", verdict(s <= 1.05 * c)});
    }

    sd_bus_flush_close_unref(bus);
    cleanup();
    print_table(rows);
    return 0;
}
