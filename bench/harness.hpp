#pragma once
// What every measurement stands on: processes and directories that are gone
// on every way out, connections, calls, and a private bus with its own
// quillond.

#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start);

// A measurement that cannot go on; the fixtures on the way out clean up.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& what);

// From here on SIGINT, SIGTERM and SIGHUP kill every live Child and remove
// every live TempDir before the bench ends, as a failure does. Call before
// any thread starts, so that all of them leave those signals to one thread.
void clean_up_on_signals();
std::unique_lock<std::recursive_mutex> live_lock();

// Where processes run. Two processes compared side by side must not differ
// in the CPUs they get: unpinned, two daemons in the same state were seen
// 25% apart in one run, placed on vCPUs of different speed. So every
// private bus's dbus-daemon runs on one CPU, every service on another (the
// same two for all of them), and the bench itself, with what it starts
// otherwise, on the rest. With fewer than three CPUs nothing is pinned.
enum class Place { Bus, Service };
// Call once, before any thread starts.
void pin_the_bench();

// Polls `done` until it holds; false on time-out.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A descriptor, closed when it goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }
    int get() const { return fd_; }
    void reset();

private:
    int fd_ = -1;
};
// A pipe, both ends close-on-exec.
struct Pipe {
    Pipe();
    Fd read, write;
};

// A fresh directory under /tmp that every user may enter (a client running
// as another uid reaches the bus socket in it), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child process, killed (SIGKILL) and reaped when it goes away. Make one
// while holding live_lock() from before the process starts, so that a
// signal never finds it started but not yet listed.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid);
    ~Child() { reset(); }
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for it to end by itself; false on time-out.
    bool wait_exit(std::chrono::milliseconds timeout);
    void reset();

private:
    pid_t pid_ = -1;
};

// The environment of this process with `extra` ("NAME=value") put over it.
std::vector<std::string> environment_with(std::vector<std::string> extra);

// Starts `program` (looked up on PATH) at `place` with standard input on
// /dev/null, standard output on `out_fd` (/dev/null when -1) and standard
// error on /dev/null, with the signals this process blocks unblocked.
Child spawn(Place place, const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out_fd = -1);

// Resident set size from /proc.
long rss_bytes(pid_t pid);

// A client connection to a bus, closed when it goes away.
class Connection {
public:
    Connection() = default;
    explicit Connection(const std::string& address, bool monitor = false);
    ~Connection() { reset(); }
    Connection(Connection&& other) noexcept : bus_(other.bus_) { other.bus_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept {
        reset();
        bus_ = other.bus_;
        other.bus_ = nullptr;
        return *this;
    }

    sd_bus* get() const { return bus_; }
    std::string unique_name() const;
    void reset();

private:
    sd_bus* bus_ = nullptr;
};

struct Target {
    const char* destination;
    const char* path;
    const char* interface;
    const char* member;
};

inline constexpr const char* kName = "org.cobaltforge.quillon1";
inline constexpr const char* kPath = "/org/cobaltforge/quillon1";
inline constexpr Target kPing{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping"};
inline constexpr Target kEcho{"org.cobaltforge.bench.Echo", "/echo", "org.cobaltforge.bench.Echo", "Echo"};
inline constexpr Target kVersion{kName, kPath, kName, "GetVersion"};
inline constexpr Target kStatus{kName, kPath, kName, "GetStatus"};
inline constexpr Target kTransactionStatus{kName, kPath, kName, "GetTransactionStatus"};
inline constexpr Target kStart{kName, kPath, kName, "StartTransaction"};

struct CallError {
    std::string name, message;
};
// One call; its reply's first string when it has one.
std::expected<std::string, CallError> try_call(sd_bus* bus, const Target& target, const char* arg = nullptr);
// The same, for a call that must succeed.
std::string call(sd_bus* bus, const Target& target, const char* arg = nullptr);
// The same, timed: microseconds.
double timed_call(sd_bus* bus, const Target& target, const char* arg = nullptr);
// Whether the bus names an owner for `name`.
bool has_owner(sd_bus* bus, const std::string& name);

// Stub `ostree` and `apt-get` that print nothing and exit 0, in a directory
// of their own; `path()` is a PATH entry that puts them first.
class StubDir {
public:
    StubDir();
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

// A private dbus-daemon, quillond on it with the stubs first on PATH,
// optionally the echo service, and root's client connection. Everything it
// started ends, and its directory goes, when it goes away.
class PrivateBus {
public:
    struct Options {
        bool echo_service = false;
    };
    PrivateBus() : PrivateBus(Options{}) {}
    explicit PrivateBus(Options options);
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    sd_bus* client() const { return client_.get(); }
    std::string daemon_unique_name() const;
    long daemon_rss() const { return rss_bytes(daemon_.pid()); }

    // Records in the daemon's table: every StartTransaction made through here.
    long records() const { return records_; }
    std::string start_transaction(const char* type = "install");
    // Adds `count` records with many calls in flight at once.
    void fill(long count);

private:
    TempDir dir_;
    StubDir stubs_;
    std::string address_;
    Child bus_;
    Child echo_;
    Child daemon_;
    Connection client_;
    long records_ = 0;
};

// Percentiles of a sample (by rank, no interpolation).
struct Percentiles {
    double p50, p99;
};
Percentiles percentiles(std::vector<double> values);
std::string p50_p99(const Percentiles& p);  // "61.1 / 98.9"
double median(std::vector<double> values);

// A ratio between two states, taken side by side: `blocks` pairs of one
// block in each state, the order swapped from pair to pair so that neither
// state always runs first, after one pair that warms both and is not
// counted. Each block yields one figure.
struct Paired {
    double a;      // median of state a's block figures
    double b;      // median of state b's
    double ratio;  // median of the per-pair ratios a / b
};
Paired alternate(int blocks, const std::function<double()>& block_a, const std::function<double()>& block_b);
std::string a_and_b(const Paired& p, int digits);  // "2950 / 3028"

}  // namespace bench
