/*
 * Runs a daemon against a private dbus-daemon and collects what comes of it. DaemonTest::SetUp
 * starts the bus, writes the stub programs, then starts the daemon with that bus's address and the
 * stub directory first on its PATH; each step uses what the earlier ones made, so the order
 * matters. Tests reach the daemon through BusClient, the command-line clients or signals. Results
 * come back as Reply values, output files and the call records that stubs append. Waits on the
 * daemon poll through wait_until, and both the bus and the daemon are collected through reap.
 */
#include "support/bus_fixture.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. shell_quote depends on this: its replacement for a quote holds quotes
    // itself, and rescanning it would never end. `from` must not be empty.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out(1, '\'');
    out += replace_all(text, "'", "'\\''");
    out += '\'';
    return out;
}

// The result points into `strings`, which must outlive it and stay unchanged until the spawn. The
// closing null pointer is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// 0 while running; the wait status once reaped.
std::optional<int> reap(pid_t pid, bool block) {
    // Yields nullopt while the child runs, then its exit code or 128 plus the signal number, so a
    // SIGKILL gives 128 + 9 = 137. A waitpid failure other than an interruption gives -1.
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r == 0) return std::nullopt;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

// The condition is tested before the deadline, so even a zero timeout tests it once, and something
// that came true during the last sleep still counts.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// ---- TestBus ----

TestBus::TestBus(Options options) {
    ::chmod(dir_.path().c_str(), 0755);
    address_ = "unix:path=" + socket().string();
    // An empty text counts as a missing file, which stops a mistyped config name here and not in
    // the bus.
    std::string config = read_file(fs::path(TEST_SOURCE_DIR) / "data" / options.config);
    if (config.empty()) throw std::runtime_error("no bus config " + options.config);
    config = replace_all(config, "@ADDRESS@", address_);
    // The address went in first, so "@ADDRESS@" inside one of these values stays as it is. The
    // pairs apply in order, so a later one also works on text that an earlier one put in.
    for (const auto& [from, to] : options.substitutions) config = replace_all(config, "@" + from + "@", to);
    // The extra elements go in just before the closing tag, after all replacements, so
    // placeholders in them are not expanded. Coming last matters for policies, where a later
    // matching rule overrides an earlier one.
    std::size_t end = config.rfind("</busconfig>");
    if (end == std::string::npos) throw std::runtime_error("no </busconfig> in " + options.config);
    config.insert(end, options.elements);
    fs::path config_path = dir_.write("bus.conf", config);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        // An inherited variable that the options set is left out, so the new environment does not
        // hold the same name twice with the old value first.
        if (std::ranges::none_of(options.environment, [&](const auto& set) { return set.first == name; }))
            env.emplace_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        env.push_back(name + "=" + replace_all(value, "@ADDRESS@", address_));

    // Close-on-exec keeps the original pipe ends out of the bus; the copy that adddup2 makes on
    // descriptor 1 does not carry the flag and stays open. The parent closes its write end after
    // the spawn, so the bus's death shows as end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_.path() / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // With --nofork the spawned pid is the bus itself, which kill() relies on. The address goes to
    // descriptor 1, the pipe.
    std::vector<std::string> argv = {"dbus-daemon", "--config-file=" + config_path.string(), "--nofork",
                                     "--nopidfile", "--print-address=1"};
    auto args = pointers(argv);
    auto envp = pointers(env);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(e) below.
    int e = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (e != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("dbus-daemon did not start: ") + std::strerror(e));
    }
    // The address is printed once the bus listens.
    pollfd pfd = {fds[0], POLLIN, 0};
    // One byte is enough as the sign of readiness. If the bus exits early, poll wakes on the
    // hang-up and read returns 0, so the failure shows at once and not after the full wait.
    char c = 0;
    bool ready = ::poll(&pfd, 1, static_cast<int>(kWaitLimit.count())) == 1 && ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    if (!ready) {
        // The destructor does not run for an object whose constructor throws, so the child must be
        // ended and reaped here.
        kill();
        throw std::runtime_error("dbus-daemon did not come up: " + read_file(dir_.path() / "bus.log"));
    }
    ::chmod(socket().c_str(), 0777);
}

TestBus::~TestBus() { kill(); }

// May be called repeatedly: pid_ goes back to -1 after the first time. The guard also matters
// because ::kill with 0 or -1 addresses many processes, not one.
void TestBus::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting here leaves no zombie and means the bus is gone by the time the caller goes on.
    reap(pid_, true);
    pid_ = -1;
}

TestBus::Options system_like_bus() {
    TestBus::Options options;
    options.config = "system-like-bus.conf.in";
    options.substitutions = {{"POLICY", std::string(TEST_SOURCE_DIR) + "/../data/org.cobaltforge.quillon1.conf"}};
    return options;
}

// ---- Stubs ----

Stubs::Stubs(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

// The script handles its side files in a fixed order: record the call, source .script, print
// .stdout and .stderr, exit with .status. Because .script is sourced, an `exit` in it ends the
// stub before anything is printed. A call with the arguments install and "a b" is recorded as 2,
// install, a b, each followed by a NUL, so blanks and line breaks in arguments survive.
void Stubs::add(const std::string& program) {
    std::string base = shell_quote((dir_ / program).string());
    // Each call: the argument count and every argument, each ended by a NUL.
    std::string script = "#!/bin/sh\n"
                         "stub=" + base + "\n"
                         "{ printf '%d\\000' \"$#\"; for a in \"$@\"; do printf '%s\\000' \"$a\"; done; } >>\"$stub.calls\"\n"
                         "if [ -f \"$stub.script\" ]; then . \"$stub.script\"; fi\n"
                         "if [ -f \"$stub.stdout\" ]; then /bin/cat \"$stub.stdout\"; fi\n"
                         "if [ -f \"$stub.stderr\" ]; then /bin/cat \"$stub.stderr\" >&2; fi\n"
                         "status=0\n"
                         "if [ -f \"$stub.status\" ]; then read status <\"$stub.status\"; fi\n"
                         "exit \"$status\"\n";
    fs::path file = dir_ / program;
    {
        // The temporary stream closes at the end of this statement. Running a file that is still
        // open for writing can fail with ETXTBSY.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << script;
    }
    // This is mode 0755, so a process under another uid can run the stub too.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Takes away only the program. Its recorded calls and settings stay and apply again after another
// add().
void Stubs::remove(const std::string& program) {
    std::error_code ignored;
    fs::remove(dir_ / program, ignored);
}

// Replaces all three settings at once, so leaving out `err` and `status` clears earlier ones. The
// stub reads the files on each run, so a change takes effect for a daemon that is already running.
void Stubs::set_output(const std::string& program, const std::string& out, const std::string& err, int status) {
    std::ofstream(dir_ / (program + ".stdout"), std::ios::binary | std::ios::trunc) << out;
    std::ofstream(dir_ / (program + ".stderr"), std::ios::binary | std::ios::trunc) << err;
    std::ofstream(dir_ / (program + ".status"), std::ios::binary | std::ios::trunc) << status << "\n";
}

// Stays in force until set again; set_output() does not touch it.
void Stubs::set_script(const std::string& program, const std::string& body) {
    std::ofstream(dir_ / (program + ".script"), std::ios::binary | std::ios::trunc) << body << "\n";
}

// Reads back the records that the script from add() writes. The leading count tells where a call
// ends: 0 gives a call without arguments, while 1 followed by a bare NUL gives one empty argument.
std::vector<std::vector<std::string>> Stubs::calls(const std::string& program) const {
    std::string data = read_file(dir_ / (program + ".calls"));
    std::vector<std::vector<std::string>> out;
    std::size_t at = 0;
    auto next = [&](std::string& field) {
        std::size_t end = data.find('\0', at);
        if (end == std::string::npos) return false;
        field = data.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string count;
    while (next(count)) {
        std::vector<std::string> call(std::stoul(count));
        // A record with fewer fields than its count, as may be seen while a stub is still writing,
        // throws instead of passing for a shorter call.
        for (auto& arg : call)
            if (!next(arg)) throw std::runtime_error("truncated call record of " + program);
        out.push_back(std::move(call));
    }
    return out;
}

void Stubs::clear_calls(const std::string& program) {
    std::error_code ignored;
    fs::remove(dir_ / (program + ".calls"), ignored);
}

// ---- DaemonProcess ----

DaemonProcess::DaemonProcess(const fs::path& dir, Options options) {
    // Numbers the output files across the whole test program, so a second daemon in the same
    // directory writes quillond-2.out and does not truncate the first one's file.
    static int counter = 0;
    std::string stem = "quillond-" + std::to_string(++counter);
    stdout_path_ = dir / (stem + ".out");
    stderr_path_ = dir / (stem + ".err");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        // Dropping the inherited bus addresses keeps the daemon off the machine's real buses, and
        // makes an unset bus_address truly unset.
        if (name == "DBUS_SYSTEM_BUS_ADDRESS" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "NO_COLOR" ||
            name == "PATH")
            continue;
        env.emplace_back(entry);
    }
    env.push_back("PATH=" + options.path);
    if (options.bus_address) env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + *options.bus_address);
    for (const auto& [name, value] : options.env) {
        // The "=" in the prefix keeps NO_COLOR from also removing a longer name such as
        // NO_COLOR_X. Since this loop runs last, it can override PATH and the bus address set
        // above.
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        if (value) env.push_back(name + "=" + *value);
    }

    // Without a prefix argv[0] is the daemon; with one it is the wrapper, and pid_ is then the
    // wrapper's pid. The list must be complete before pointers() is called.
    std::vector<std::string> argv = options.prefix;
    argv.push_back(QUILLOND_BIN);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    auto args = pointers(argv);
    auto envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With a descriptor given, the output file is not opened, so output(), log_lines() and
    // wait_for_output() do not see what the daemon prints.
    if (options.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The wrapper, if any, is looked up on the test's own PATH.
    int e = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(e));
}

DaemonProcess::~DaemonProcess() { kill(); }

std::string DaemonProcess::output() const { return read_file(stdout_path_); }
std::string DaemonProcess::errors() const { return read_file(stderr_path_); }

// Blank lines are kept. A last line without its line break is returned as well, so while the
// daemon writes it may be only part of a line.
std::vector<std::string> DaemonProcess::log_lines() const {
    std::vector<std::string> lines;
    std::string text = output();
    std::size_t at = 0, end;
    while ((end = text.find('\n', at)) != std::string::npos) {
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

// A child can be reaped only once, so its status is stored and later calls answer from it. A reap
// failure is stored as -1 and also counts as ended.
bool DaemonProcess::running() {
    if (!status_ && pid_ > 0) status_ = reap(pid_, false);
    return !status_;
}

// running() does the reaping inside the poll, so after the exit repeated calls return the same
// stored status.
std::optional<int> DaemonProcess::wait_exit(std::chrono::milliseconds timeout) {
    wait_until([&] { return !running(); }, timeout);
    return status_;
}

// Searches the whole output from its start, so text printed before the call counts at once.
bool DaemonProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until([&] { return output().find(text) != std::string::npos; }, timeout);
}

// Asking running() first avoids signalling a pid that was already reaped and may belong to another
// process. Only SIGKILL is waited for here, as a process may take its time over other signals; use
// wait_exit() after those.
void DaemonProcess::kill(int signal) {
    if (!running()) return;
    ::kill(pid_, signal);
    if (signal == SIGKILL) status_ = reap(pid_, true);
}

// ---- Reply ----

Reply Reply::from_message(sd_bus_message* message) {
    // The extra reference is dropped by the shared_ptr's deleter, so the caller still releases its
    // own. Copies of a Reply share one message and its read position.
    Reply reply;
    reply.message_.reset(sd_bus_message_ref(message), sd_bus_message_unref);
    return reply;
}

// `name` must not be empty, because ok() takes an empty error name to mean success.
Reply Reply::from_error(std::string name, std::string message) {
    Reply reply;
    reply.error_name_ = std::move(name);
    reply.error_message_ = std::move(message);
    return reply;
}

std::string Reply::signature() const {
    if (!message_) return {};
    const char* s = sd_bus_message_get_signature(message_.get(), 1);
    return s ? s : "";
}

// Rewinding lets text(), boolean() and the caller each read from the first value, in any order.
// The pointer is borrowed and lasts as long as some copy of this Reply.
sd_bus_message* Reply::message() const {
    if (message_) sd_bus_message_rewind(message_.get(), 1);
    return message_.get();
}

// Looks only at the first type, so a body of "ss" gives its first string. A default-made Reply has
// an empty signature and fails before anything is read.
std::string Reply::text() const {
    const char* value = nullptr;
    if (!ok() || signature().empty() || signature()[0] != 's' ||
        sd_bus_message_read_basic(message(), 's', &value) <= 0) {
        // ADD_FAILURE records the failure but does not leave the test, so a value must still be
        // returned.
        ADD_FAILURE() << "not a text reply: " << *this;
        return {};
    }
    return value;
}

bool Reply::boolean() const {
    // sd-bus stores a 'b' as an int, so reading it straight into a bool would write past it.
    int value = 0;
    if (!ok() || signature().empty() || signature()[0] != 'b' ||
        sd_bus_message_read_basic(message(), 'b', &value) <= 0) {
        ADD_FAILURE() << "not a boolean reply: " << *this;
        return false;
    }
    return value != 0;
}

std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    if (!reply.ok()) return out << "error " << reply.error_name() << ": " << reply.error_message();
    return out << "return (" << reply.signature() << ")";
}

// ---- BusClient ----

void append_arg(sd_bus_message* m, const char* value) { sd_bus_message_append_basic(m, 's', value); }
void append_arg(sd_bus_message* m, const std::string& value) { sd_bus_message_append_basic(m, 's', value.c_str()); }
// The array is opened explicitly, so an empty list is still sent as an empty "as" argument.
void append_arg(sd_bus_message* m, const std::vector<std::string>& value) {
    sd_bus_message_open_container(m, 'a', "s");
    for (const auto& s : value) sd_bus_message_append_basic(m, 's', s.c_str());
    sd_bus_message_close_container(m);
}
// The const char* overload must stay beside this one: a string literal converts to bool more
// readily than to std::string and would otherwise be sent as a boolean.
void append_arg(sd_bus_message* m, bool value) {
    int b = value;
    sd_bus_message_append_basic(m, 'b', &b);
}
void append_arg(sd_bus_message* m, std::int32_t value) { sd_bus_message_append_basic(m, 'i', &value); }
void append_arg(sd_bus_message* m, std::uint32_t value) { sd_bus_message_append_basic(m, 'u', &value); }

// Each step runs only if the one before succeeded, so r holds the first error, negative as sd-bus
// returns it.
BusClient::BusClient(const std::string& address) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    // Makes the connection send Hello on start; a message bus accepts no other calls before it.
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r < 0) {
        sd_bus_unref(bus_);
        throw std::runtime_error("cannot connect to " + address + ": " + std::strerror(-r));
    }
}

BusClient::~BusClient() { sd_bus_flush_close_unref(bus_); }

// Failures to build or send the call come back as error replies too, under "test.Error" where
// sd-bus names no error, so callers need to check only ok().
Reply BusClient::call_raw(const std::string& destination, const std::string& path,
                          std::optional<std::string> interface, const std::string& member,
                          const std::function<void(sd_bus_message*)>& append) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, destination.c_str(), path.c_str(),
                                           interface ? interface->c_str() : nullptr, member.c_str());
    if (r < 0) return Reply::from_error("test.Error", std::string("cannot build the call: ") + std::strerror(-r));
    if (append) append(m);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply_message = nullptr;
    // sd-bus counts in microseconds: the default 60 s is 60000 ms, passed as 60000000. Zero would
    // select sd-bus's own default, not an immediate time-out.
    r = sd_bus_call(bus_, m, static_cast<std::uint64_t>(call_timeout_.count()) * 1000, &error, &reply_message);
    sd_bus_message_unref(m);
    Reply reply;
    if (r < 0) {
        reply = sd_bus_error_is_set(&error)
                    ? Reply::from_error(error.name, error.message ? error.message : "")
                    : Reply::from_error("test.Error", std::string("call failed: ") + std::strerror(-r));
    } else {
        // The Reply takes its own reference, so the unref below does not end the message.
        reply = Reply::from_message(reply_message);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply_message);
    return reply;
}

// False also when the call itself fails, which lets wait_for_name() simply ask again.
bool BusClient::name_has_owner(const std::string& name) {
    auto reply = call_raw("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          [&](sd_bus_message* m) { append_arg(m, name); });
    return reply.ok() && reply.boolean();
}

// The bus answers with an error for a name without an owner, and that becomes the empty string.
std::string BusClient::name_owner(const std::string& name) {
    auto reply = call_raw("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                          [&](sd_bus_message* m) { append_arg(m, name); });
    return reply.ok() ? reply.text() : std::string();
}

// ---- command-line clients ----

namespace {

common::ProcessResult run_client(std::vector<std::string> argv, As who) {
    // As::Root adds nothing: the client runs as the test's own user. Switching to 65534 needs the
    // test to run with the right to change uid.
    if (who == As::Nobody) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    std::string program = argv.front();
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    auto result = common::run_process(program, args);
    if (!result) {
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(result.error());
        return {};
    }
    return *result;
}

}  // namespace

common::ProcessResult busctl(const std::string& address, std::vector<std::string> args, As who) {
    args.insert(args.begin(), {"busctl", "--address=" + address});
    return run_client(std::move(args), who);
}

common::ProcessResult gdbus(const std::string& address, std::vector<std::string> args, As who) {
    // gdbus takes the address after its sub-command.
    std::size_t at = args.empty() ? 0 : 1;
    // For {"call", "--dest", ...} this gives gdbus call --address <address> --dest .... The
    // program name goes in afterwards, so `at` counts from the sub-command.
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), {"--address", address});
    args.insert(args.begin(), "gdbus");
    return run_client(std::move(args), who);
}

std::vector<std::string> send_args(const std::string& destination, const std::string& path,
                                   const std::string& method, std::vector<std::string> args) {
    // Without --print-reply dbus-send would send a signal by default, not a method call.
    std::vector<std::string> argv = {"--print-reply", "--dest=" + destination, path, method};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> ours(const std::string& member, std::vector<std::string> args) {
    return send_args(kBusName, kObjectPath, std::string(kInterface) + "." + member, std::move(args));
}

std::vector<SendCall> root_only_calls(const std::string& id) {
    return {
        {"StartTransaction", {"string:install"}},
        {"InstallPackages", {"string:" + id, "array:string:vim"}},
        {"RemovePackages", {"string:" + id, "array:string:vim"}},
        {"Upgrade", {"string:" + id}},
        {"Rollback", {"string:" + id}},
        {"Deploy", {"string:" + id, "string:ref"}},
        {"Rebase", {"string:" + id, "string:ref"}},
        // They change nothing, but each call writes a log line.
        {"Reload", {}},
        {"Shutdown", {}},
    };
}

common::ProcessResult dbus_send(const std::string& address, std::vector<std::string> args, As who) {
    args.insert(args.begin(), {"dbus-send", "--bus=" + address});
    return run_client(std::move(args), who);
}

// Takes the raw wait status, unlike DaemonProcess::wait_exit(): a SIGKILL reads "signal 9" here
// and 137 there.
std::string exit_text(const common::ProcessResult& result) {
    if (WIFEXITED(result.wait_status)) return "exit " + std::to_string(WEXITSTATUS(result.wait_status));
    return "signal " + std::to_string(WTERMSIG(result.wait_status));
}

// ---- text checks ----

namespace {

// `pattern`: '9' a digit, 'x' a lower-case hex digit, anything else itself.
bool has_form(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        // As '9' and 'x' stand for classes, a pattern cannot ask for either as a literal
        // character.
        if (pattern[i] == '9' ? !digit : pattern[i] == 'x' ? !(digit || (c >= 'a' && c <= 'f')) : c != pattern[i])
            return false;
    }
    return true;
}

}  // namespace

// Checks the form, not the calendar: a month of 99 passes.
bool is_log_timestamp(std::string_view text) { return has_form(text, "9999-99-99T99:99:99.999999Z"); }

bool is_log_line(std::string_view line, std::string_view level, std::string_view target, std::string_view message) {
    constexpr std::size_t kStamp = 27;
    // The length test comes first because substr throws when its start lies past the end. `level`
    // brings its own padding, so " INFO" gives two blanks after the stamp, as events_are()
    // expects.
    return line.size() > kStamp && is_log_timestamp(line.substr(0, kStamp)) &&
           line.substr(kStamp) == " " + std::string(level) + " " + std::string(target) + ": " + std::string(message);
}

// Walks the text by offset, not by line, so messages with line breaks compare exactly. For target
// "a" and message "b" the rest is 12 characters long, and the next event must start at 27 + 12 =
// 39.
testing::AssertionResult events_are(const std::string& text, const std::vector<Event>& events) {
    constexpr std::size_t kStamp = 27;
    std::size_t at = 0;
    for (const auto& e : events) {
        std::string rest = "  INFO " + e.target + ": " + e.message + "\n";
        if (text.size() < at + kStamp || !is_log_timestamp(std::string_view(text).substr(at, kStamp)) ||
            text.compare(at + kStamp, rest.size(), rest) != 0)
            return testing::AssertionFailure() << "no event \"" << e.target << ": " << e.message << "\" at offset "
                                               << at << " of:\n" << text;
        at += kStamp + rest.size();
    }
    // Text left over after the last event fails, so an empty list accepts only empty text.
    if (at != text.size()) return testing::AssertionFailure() << "more output after the events:\n" << text.substr(at);
    return testing::AssertionSuccess();
}

bool is_v4_uuid(std::string_view text) {
    // The literal 4 fixes the version. Index 19 is the first digit of the fourth group, where 8,
    // 9, a or b marks the variant; has_form() has already proved the text long enough to index.
    return has_form(text, "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx") && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// ---- DaemonTest ----

void DaemonTest::SetUp() {
    // Members are destroyed in reverse order of declaration, so the client and the daemons go
    // before the stubs, the work directory and the bus they use.
    bus_ = std::make_unique<TestBus>(bus_options());
    work_ = std::make_unique<TempDir>();
    stubs_ = std::make_unique<Stubs>(work_->path() / "bin");
    stubs_->add("ostree");
    stubs_->add("apt-get");
    if (start_in_setup()) start_daemon();
}

DaemonProcess::Options DaemonTest::default_options() const {
    DaemonProcess::Options options;
    options.bus_address = bus_->address();
    options.path = stubs_->dir().string() + ":" + options.path;
    return options;
}

DaemonProcess& DaemonTest::start_daemon(DaemonProcess::Options options, Wait wait) {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    daemons_.push_back(std::make_unique<DaemonProcess>(work_->path(), std::move(options)));
    DaemonProcess& process = *daemons_.back();
    if (wait == Wait::None) return process;
    bool ready = wait_for_name(process);
    // Calls may come in before the last two start-up events are written.
    if (ready && wait == Wait::Running) ready = process.wait_for_output("Daemon is now running on system bus\n");
    EXPECT_TRUE(ready) << "quillond did not start; stdout:\n" << process.output() << "stderr:\n" << process.errors();
    return process;
}

bool DaemonTest::wait_for_name(DaemonProcess& process, std::chrono::milliseconds timeout) {
    // Stops early if the process ends, and the last check tells that case from success. Any owner
    // of the name counts: while a first daemon holds it, a second one passes as soon as it is seen
    // running.
    return wait_until([&] { return client().name_has_owner(kBusName) || !process.running(); }, timeout) &&
           process.running();
}

BusClient& DaemonTest::client() {
    // Connects on first use and keeps that connection, so after bus().kill() the broken client is
    // not replaced.
    if (!client_) client_ = std::make_unique<BusClient>(bus_->address());
    return *client_;
}

}  // namespace testing_support
