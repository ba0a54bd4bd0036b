#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

namespace {

// What is alive right now, for the signal thread to end and remove. An
// entry is dropped in the same locked step that ends it, so the thread
// never misses one nor touches one already gone.
struct Live {
    std::recursive_mutex mutex;
    std::set<pid_t> pids;
    std::set<std::string> dirs;
};

Live& live() {
    static Live instance;
    return instance;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

std::string error_text(const sd_bus_error& error, int r) {
    if (sd_bus_error_is_set(&error))
        return std::string(error.name) + ": " + (error.message ? error.message : "");
    return std::strerror(-r);
}

constexpr std::chrono::seconds kStartLimit{10};

struct Places {
    bool pinned = false;
    cpu_set_t bench, bus, service;
};

Places& places() {
    static Places instance;
    return instance;
}

}  // namespace

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void fail(const std::string& what) { throw Failure(what); }

void pin_the_bench() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3) return;
    Places& p = places();
    CPU_ZERO(&p.bus);
    CPU_ZERO(&p.service);
    p.bench = allowed;
    // The last two allowed CPUs; the first often takes more interrupts.
    int taken = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, taken++ == 0 ? &p.service : &p.bus);
        CPU_CLR(cpu, &p.bench);
    }
    if (sched_setaffinity(0, sizeof p.bench, &p.bench) == 0) p.pinned = true;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Pipe::Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("pipe failed: ") + std::strerror(errno));
    read = Fd(fds[0]);
    write = Fd(fds[1]);
}

std::unique_lock<std::recursive_mutex> live_lock() { return std::unique_lock(live().mutex); }

void clean_up_on_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        sigwait(&set, &signal);
        std::lock_guard lock(live().mutex);
        for (pid_t pid : live().pids) ::kill(pid, SIGKILL);
        for (const auto& dir : live().dirs) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        std::fprintf(stderr, "bench: stopped by signal %d\n", signal);
        ::_exit(128 + signal);
    }).detach();
}

// ---- TempDir ----

TempDir::TempDir() {
    char name[] = "/tmp/quillon-bench-XXXXXX";
    std::lock_guard lock(live().mutex);
    if (!::mkdtemp(name)) fail(std::string("cannot make a directory: ") + std::strerror(errno));
    path_ = name;
    live().dirs.insert(path_);
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::lock_guard lock(live().mutex);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) std::fprintf(stderr, "bench: could not remove %s: %s\n", path_.c_str(), error.message().c_str());
    live().dirs.erase(path_);
}

// ---- Child ----

Child::Child(pid_t pid) : pid_(pid) {
    std::lock_guard lock(live().mutex);
    live().pids.insert(pid_);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    std::lock_guard lock(live().mutex);
    live().pids.erase(pid_);
    pid_ = -1;
    return false;
}

bool Child::wait_exit(std::chrono::milliseconds timeout) {
    return wait_until([&] { return !running(); }, timeout);
}

void Child::reset() {
    if (pid_ <= 0) return;
    {
        std::lock_guard lock(live().mutex);
        ::kill(pid_, SIGKILL);
        live().pids.erase(pid_);
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::vector<std::string> environment_with(std::vector<std::string> extra) {
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name); }))
            extra.push_back(entry);
    }
    return extra;
}

Child spawn(Place place, const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out_fd) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argp = pointers(argv);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // Registered in the same locked step, so that no signal finds it unlisted.
    std::lock_guard lock(live().mutex);
    // The child takes the CPUs of the thread that starts it.
    const Places& p = places();
    if (p.pinned) pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), place == Place::Bus ? &p.bus : &p.service);
    int e = posix_spawnp(&pid, program.c_str(), &actions, &attr, argp.data(), envp.data());
    if (p.pinned) pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &p.bench);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (e) fail("cannot start " + program + ": " + std::strerror(e));
    return Child(pid);
}

long rss_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) * 1024;
    fail("no VmRSS for process " + std::to_string(pid));
}

// ---- Connection ----

Connection::Connection(const std::string& address, bool monitor) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0 && monitor) r = sd_bus_set_monitor(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r < 0) {
        sd_bus_unref(bus_);
        bus_ = nullptr;
        fail("cannot connect to " + address + ": " + std::strerror(-r));
    }
}

void Connection::reset() {
    if (bus_) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
}

std::string Connection::unique_name() const {
    const char* name = nullptr;
    int r = sd_bus_get_unique_name(bus_, &name);
    if (r < 0) fail(std::string("no unique name: ") + std::strerror(-r));
    return name;
}

std::expected<std::string, CallError> try_call(sd_bus* bus, const Target& t, const char* arg) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = arg ? sd_bus_call_method(bus, t.destination, t.path, t.interface, t.member, &error, &reply, "s", arg)
                : sd_bus_call_method(bus, t.destination, t.path, t.interface, t.member, &error, &reply, nullptr);
    std::expected<std::string, CallError> out;
    if (r < 0) {
        out = std::unexpected(sd_bus_error_is_set(&error)
                                  ? CallError{error.name, error.message ? error.message : ""}
                                  : CallError{"", std::strerror(-r)});
    } else {
        const char* signature = sd_bus_message_get_signature(reply, 1);
        const char* value = nullptr;
        if (signature && signature[0] == 's' && sd_bus_message_read_basic(reply, 's', &value) > 0) out = value;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
}

std::string call(sd_bus* bus, const Target& t, const char* arg) {
    auto reply = try_call(bus, t, arg);
    if (!reply) fail(std::string(t.member) + " failed: " + reply.error().name + ": " + reply.error().message);
    return *reply;
}

double timed_call(sd_bus* bus, const Target& target, const char* arg) {
    auto start = Clock::now();
    call(bus, target, arg);
    return micros_since(start);
}

bool has_owner(sd_bus* bus, const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", name.c_str());
    int owned = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
    std::string why = r < 0 ? error_text(error, r) : "";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) fail("NameHasOwner failed: " + why);
    return owned;
}

// ---- StubDir ----

StubDir::StubDir() {
    for (const char* program : {"ostree", "apt-get"}) {
        std::string file = dir_.path() + "/" + program;
        std::ofstream(file) << "#!/bin/sh\nexit 0\n";
        ::chmod(file.c_str(), 0755);
    }
    path_ = "PATH=" + dir_.path() + ":/usr/local/bin:/usr/bin:/bin";
}

// ---- PrivateBus ----

PrivateBus::PrivateBus(Options options) : address_("unix:path=" + dir_.path() + "/bus") {
    std::string config = read_file(BENCH_BUS_CONFIG);
    auto at = config.find("@ADDRESS@");
    if (at == std::string::npos) fail(std::string("no @ADDRESS@ in ") + BENCH_BUS_CONFIG);
    config.replace(at, 9, address_);
    std::ofstream(dir_.path() + "/bus.conf") << config;
    auto env = environment_with({"DBUS_SYSTEM_BUS_ADDRESS=" + address_, stubs_.path(), "NO_COLOR=1"});

    // The bus prints its address once it listens.
    Pipe ready;
    bus_ = spawn(Place::Bus, "dbus-daemon",
                 {"--config-file=" + dir_.path() + "/bus.conf", "--nofork", "--nopidfile", "--print-address=1"}, env,
                 ready.write.get());
    ready.write.reset();
    pollfd pfd{ready.read.get(), POLLIN, 0};
    char c = 0;
    if (::poll(&pfd, 1, int(std::chrono::milliseconds(kStartLimit).count())) != 1 ||
        ::read(ready.read.get(), &c, 1) != 1)
        fail("dbus-daemon did not come up");
    // The socket gets the mode the umask leaves, and a client of another uid
    // needs to write to it to connect.
    ::chmod((dir_.path() + "/bus").c_str(), 0777);

    if (options.echo_service) echo_ = spawn(Place::Service, BENCH_BIN_DIR "/bench/bench_echo_service", {}, env);
    daemon_ = spawn(Place::Service, BENCH_BIN_DIR "/quillond", {}, env);
    client_ = Connection(address_);
    auto named = [&](const char* name, Child& owner) {
        return wait_until([&] { return has_owner(client(), name) || !owner.running(); }, kStartLimit) &&
               owner.running();
    };
    if (!named(kName, daemon_)) fail("quillond did not take its name");
    if (options.echo_service && !named(kEcho.destination, echo_)) fail("the echo service did not take its name");
}

std::string PrivateBus::daemon_unique_name() const {
    sd_bus_creds* creds = nullptr;
    int r = sd_bus_get_name_creds(client(), kName, SD_BUS_CREDS_UNIQUE_NAME, &creds);
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_creds_get_unique_name(creds, &unique);
    std::string out = r >= 0 ? unique : "";
    sd_bus_creds_unref(creds);
    if (r < 0) fail(std::string("no owner for ") + kName + ": " + std::strerror(-r));
    return out;
}

std::string PrivateBus::start_transaction(const char* type) {
    std::string id = call(client(), kStart, type);
    ++records_;
    return id;
}

void PrivateBus::fill(long count) {
    struct Progress {
        long done = 0;
        std::string error;  // the first call's that failed
    } progress;
    auto on_reply = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto* p = static_cast<Progress*>(userdata);
        const sd_bus_error* e = sd_bus_message_get_error(m);
        if (e && p->error.empty()) p->error = std::string(e->name) + ": " + (e->message ? e->message : "");
        ++p->done;
        return 0;
    };
    long sent = 0;
    while (progress.done < count) {
        for (; sent < count && sent - progress.done < 64; ++sent) {
            if (sd_bus_call_method_async(client(), nullptr, kName, kPath, kName, "StartTransaction", on_reply,
                                         &progress, "s", "install") < 0)
                fail("cannot queue StartTransaction");
        }
        int r = sd_bus_process(client(), nullptr);
        if (r < 0) fail("bus lost while filling");
        if (!progress.error.empty())
            fail("StartTransaction failed after " + std::to_string(records_ + progress.done) +
                 " records: " + progress.error);
        if (r == 0) sd_bus_wait(client(), UINT64_MAX);
    }
    records_ += count;
}

// ---- statistics ----

Percentiles percentiles(std::vector<double> v) {
    if (v.empty()) fail("no samples");
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

std::string p50_p99(const Percentiles& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f", p.p50, p.p99);
    return text;
}

double median(std::vector<double> v) { return percentiles(std::move(v)).p50; }

Paired alternate(int blocks, const std::function<double()>& block_a, const std::function<double()>& block_b) {
    block_a();
    block_b();
    std::vector<double> a, b, ratios;
    for (int i = 0; i < blocks; ++i) {
        if (i % 2 == 0) {
            a.push_back(block_a());
            b.push_back(block_b());
        } else {
            b.push_back(block_b());
            a.push_back(block_a());
        }
        ratios.push_back(a.back() / b.back());
    }
    return {median(a), median(b), median(ratios)};
}

std::string a_and_b(const Paired& p, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f / %.*f", digits, p.a, digits, p.b);
    return text;
}

}  // namespace bench
