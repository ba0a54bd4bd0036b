#pragma once
// Test harness for the daemon on a bus of its own: a private dbus-daemon,
// stand-in programs on PATH, the built quillond with its output in files,
// an sd-bus client, and the command-line D-Bus clients.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/process.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

using namespace std::chrono_literals;

inline constexpr char kBusName[] = "org.cobaltforge.quillon1";
inline constexpr char kObjectPath[] = "/org/cobaltforge/quillon1";
inline constexpr char kInterface[] = "org.cobaltforge.quillon1";

// How long the harness waits for what should happen: a call's reply, an exit,
// an output line, a bus name. A passing run never waits this long, and a
// loaded machine under the sanitizers gets there well within it; a test that
// asserts a bound passes its own, shorter limit.
inline constexpr std::chrono::milliseconds kWaitLimit = 60s;

// Polls `done` every few milliseconds until it holds or `timeout` has passed;
// whether it holds.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitLimit);

// A dbus-daemon listening on "unix:path=<dir>/bus". The directory and the
// socket are open to every user, so clients may run under another uid.
class TestBus {
public:
    struct Options {
        // A file under tests/data; "@ADDRESS@" is replaced by the address.
        std::string config = "bus.conf.in";
        // Further "@NAME@" -> text replacements in the config.
        std::vector<std::pair<std::string, std::string>> substitutions;
        // Further elements, placed at the end of the config.
        std::string elements;
        // Set in the bus's environment, which the services it starts
        // inherit; "@ADDRESS@" in a value is replaced by the address.
        std::vector<std::pair<std::string, std::string>> environment;
    };

    TestBus() : TestBus(Options{}) {}
    explicit TestBus(Options options);
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    const std::string& address() const { return address_; }
    std::filesystem::path socket() const { return dir_.path() / "bus"; }
    const TempDir& dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    // Ends the bus at once (SIGKILL); every connection to it breaks.
    void kill();

private:
    TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
};

// A bus that denies by default, as a system bus does, with the daemon's
// shipped policy included.
TestBus::Options system_like_bus();

// A directory of stand-in programs. Each records every call, then prints
// the output it was given and exits with the status it was given (0 and
// nothing by default).
class Stubs {
public:
    explicit Stubs(std::filesystem::path dir);
    const std::filesystem::path& dir() const { return dir_; }

    void add(const std::string& program);
    void remove(const std::string& program);
    void set_output(const std::string& program, const std::string& out, const std::string& err = {}, int status = 0);
    // Shell text run after the call is recorded and before the output is
    // printed; it may `exit` on its own (e.g. "kill -KILL $$").
    void set_script(const std::string& program, const std::string& body);

    // Arguments of each call so far (without the program name), in order.
    std::vector<std::vector<std::string>> calls(const std::string& program) const;
    void clear_calls(const std::string& program);

private:
    std::filesystem::path dir_;
};

// A process of the built quillond, standard output and standard error in
// files. Killed (SIGKILL) when it goes away.
class DaemonProcess {
public:
    struct Options {
        // DBUS_SYSTEM_BUS_ADDRESS; unset when empty optional.
        std::optional<std::string> bus_address;
        std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
        // Applied last over the inherited environment (from which the bus
        // addresses, NO_COLOR and PATH are removed); nullopt unsets.
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"NO_COLOR", "1"}};
        std::vector<std::string> args;
        // Runs the daemon through a wrapper: prefix..., QUILLOND_BIN, args...
        std::vector<std::string> prefix;
        // Standard output on this descriptor instead of the output file.
        int stdout_fd = -1;
    };

    DaemonProcess(const std::filesystem::path& dir, Options options);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;  // standard output so far
    std::vector<std::string> log_lines() const;
    std::string errors() const;  // standard error so far

    bool running();
    // The exit code, or 128 + the signal number; nullopt on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = kWaitLimit);
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = kWaitLimit);
    void kill(int signal = SIGKILL);

private:
    std::filesystem::path stdout_path_, stderr_path_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// What a method call returned: a method return or an error.
class Reply {
public:
    Reply() = default;
    static Reply from_message(sd_bus_message* message);  // takes a reference
    static Reply from_error(std::string name, std::string message);

    bool ok() const { return error_name_.empty(); }
    const std::string& error_name() const { return error_name_; }
    const std::string& error_message() const { return error_message_; }
    std::string signature() const;
    // The first value of a return, read as "s" or "b" (failing the test if it is not).
    std::string text() const;
    bool boolean() const;
    // For other bodies; rewound before it is handed out.
    sd_bus_message* message() const;

    friend std::ostream& operator<<(std::ostream& out, const Reply& reply);

private:
    std::shared_ptr<sd_bus_message> message_;
    std::string error_name_, error_message_;
};

void append_arg(sd_bus_message* message, const char* value);
void append_arg(sd_bus_message* message, const std::string& value);
void append_arg(sd_bus_message* message, const std::vector<std::string>& value);
void append_arg(sd_bus_message* message, bool value);
void append_arg(sd_bus_message* message, std::int32_t value);
void append_arg(sd_bus_message* message, std::uint32_t value);

// An sd-bus client connection to a bus address.
class BusClient {
public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    sd_bus* bus() const { return bus_; }
    // How long a call waits for its reply (kWaitLimit unless set).
    void set_call_timeout(std::chrono::milliseconds timeout) { call_timeout_ = timeout; }

    // Any call; an empty interface leaves the header field out.
    Reply call_raw(const std::string& destination, const std::string& path, std::optional<std::string> interface,
                   const std::string& member, const std::function<void(sd_bus_message*)>& append = {});

    // A method of the daemon's interface on its object.
    template <typename... Args>
    Reply call(const std::string& member, const Args&... args) {
        return call_raw(kBusName, kObjectPath, kInterface, member,
                        [&](sd_bus_message* m) {
                            (void)m;
                            (append_arg(m, args), ...);
                        });
    }

    bool name_has_owner(const std::string& name);
    std::string name_owner(const std::string& name);  // unique name, or "" when none

private:
    sd_bus* bus_ = nullptr;
    std::chrono::milliseconds call_timeout_ = kWaitLimit;
};

enum class As { Root, Nobody };

// The command-line clients against a bus address; the address option is
// put in place. As::Nobody runs the client as uid/gid 65534.
common::ProcessResult busctl(const std::string& address, std::vector<std::string> args, As who = As::Root);
common::ProcessResult gdbus(const std::string& address, std::vector<std::string> args, As who = As::Root);
common::ProcessResult dbus_send(const std::string& address, std::vector<std::string> args, As who = As::Root);
// dbus-send arguments for a call that prints its reply: the destination, the
// object path, "interface.member", then `args` ("string:...", "array:string:...").
std::vector<std::string> send_args(const std::string& destination, const std::string& path,
                                   const std::string& method, std::vector<std::string> args = {});
// The same for a method of the daemon's interface on its object.
std::vector<std::string> ours(const std::string& member, std::vector<std::string> args = {});

struct SendCall {
    std::string member;
    std::vector<std::string> args;  // for ours()
};
// Every method that only root may call, with arguments it would otherwise
// accept; `id` names a pending transaction.
std::vector<SendCall> root_only_calls(const std::string& id);
std::string exit_text(const common::ProcessResult& result);  // "exit 1" / "signal 9", for messages

// Checks of the daemon's texts.
// "2025-01-31T08:15:02.123456Z"
bool is_log_timestamp(std::string_view text);
// A line without colour: timestamp, blank, level text (" INFO", "ERROR"),
// blank, target, ": ", message.
bool is_log_line(std::string_view line, std::string_view level, std::string_view target, std::string_view message);
// Lower-case text of a version-4 UUID.
bool is_v4_uuid(std::string_view text);

struct Event {
    std::string target, message;
};
// `text` is exactly these INFO events, in this order; a message may hold line breaks.
testing::AssertionResult events_are(const std::string& text, const std::vector<Event>& events);

// A fresh private bus, stubs of `ostree` and `apt-get` first on PATH, and a
// quillond that owns its name on that bus. Override daemon_options() to
// change how the daemon is started, or start_in_setup() to start it in the
// test with start_daemon().
class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override;
    virtual bool start_in_setup() const { return true; }
    virtual TestBus::Options bus_options() const { return {}; }
    // Bus address, stub directory first on PATH, NO_COLOR=1.
    DaemonProcess::Options default_options() const;

    enum class Wait {
        None,     // return at once
        Name,     // until the name has an owner
        Running,  // and the last start-up event is written
    };
    // Starts a quillond (the first becomes daemon()) and waits as asked,
    // failing the test if it ends or does not get there in time.
    DaemonProcess& start_daemon(DaemonProcess::Options options, Wait wait = Wait::Running);
    DaemonProcess& start_daemon() { return start_daemon(default_options()); }
    bool wait_for_name(DaemonProcess& process, std::chrono::milliseconds timeout = kWaitLimit);

    TestBus& bus() { return *bus_; }
    Stubs& stubs() { return *stubs_; }
    DaemonProcess& daemon() { return *daemons_.at(0); }
    BusClient& client();

    template <typename... Args>
    Reply call(const std::string& member, const Args&... args) {
        return client().call(member, args...);
    }
    common::ProcessResult busctl(std::vector<std::string> args, As who = As::Root) {
        return testing_support::busctl(bus().address(), std::move(args), who);
    }
    common::ProcessResult gdbus(std::vector<std::string> args, As who = As::Root) {
        return testing_support::gdbus(bus().address(), std::move(args), who);
    }
    common::ProcessResult dbus_send(std::vector<std::string> args, As who = As::Root) {
        return testing_support::dbus_send(bus().address(), std::move(args), who);
    }
    std::string log() { return daemon().output(); }

private:
    std::unique_ptr<TestBus> bus_;
    std::unique_ptr<TempDir> work_;
    std::unique_ptr<Stubs> stubs_;
    std::vector<std::unique_ptr<DaemonProcess>> daemons_;
    std::unique_ptr<BusClient> client_;
};

}  // namespace testing_support
