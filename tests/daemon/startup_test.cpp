// Start-up of the real program on a private bus: log lines, the checks, the
// bus address, the name.

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include "support/bus_fixture.hpp"
#include "support/proc_status.hpp"

using namespace testing_support;

namespace {

// The Startup tests launch the daemon themselves, after arranging stubs and options, and judge it
// by its log lines, standard error, exit status and answers on the bus. The count of log lines
// shows how far a start got: two when ostree is not found, three when the bus or the name fails,
// five when it runs. Tests that start daemons in turn wait until the name has no owner before the
// next start. LostBus begins with a daemon already running. The text below is matched in full, so
// a changed default or field order has to be changed here too.
const std::string kConfigLine =
    "Using configuration: DaemonConfig { dbus_name: \"org.cobaltforge.quillon1\", dbus_path: "
    "\"/org/cobaltforge/quillon1\", dbus_interface: \"org.cobaltforge.quillon1\", ostree_sysroot: \"/\", "
    "apt_cache_dir: \"/var/cache/apt\", log_level: \"info\", enable_debug: false }";

// The level is padded to five characters, hence the blank before INFO. The match is for plain
// lines; coloured ones are taken apart in the colour test.
bool is_startup_line(std::string_view line, std::string_view message) {
    return is_log_line(line, " INFO", "quillond", message);
}

class Startup : public DaemonTest {
protected:
    // No daemon may run before the test body, which still has to change stubs, environment or
    // prefix.
    bool start_in_setup() const override { return false; }

    // A daemon that stops after its first three events: no bus listens there.
    DaemonProcess& start_unconnected(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
        auto options = default_options();
        // The directory exists but nothing creates this socket in it, so the address parses and
        // only the connection fails.
        options.bus_address = (bus().dir().path() / "nobody-listens").string().insert(0, "unix:path=");
        options.env = std::move(env);
        // This daemon never gets as far as owning the name, so callers wait for its exit instead.
        return start_daemon(options, Wait::None);
    }
};

TEST_F(Startup, EventsAndTheirLayout) {
    DaemonProcess& d = start_daemon();
    auto lines = d.log_lines();
    // This has to stop the test on a mismatch: the loop below indexes messages by the number of
    // lines, and a sixth line would read past the array.
    ASSERT_EQ(lines.size(), 5u) << d.output();
    const std::string messages[] = {"Starting quillond daemon...", kConfigLine, "Daemon instance created successfully",
                                    "DBus connection established successfully",
                                    "Daemon is now running on system bus"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(is_startup_line(lines[i], messages[i])) << lines[i];

    // The time is UTC and current.
    auto field = [&](std::size_t at, std::size_t n) { return std::stoi(lines[0].substr(at, n)); };
    std::tm tm{};
    // tm counts years from 1900 and months from zero, so a line that begins with 2024-03 gives 124
    // and 2.
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(5, 2) - 1;
    tm.tm_mday = field(8, 2);
    tm.tm_hour = field(11, 2);
    tm.tm_min = field(14, 2);
    tm.tm_sec = field(17, 2);
    // timegm reads the fields as UTC whatever the local zone. A stamp in local time one hour off
    // UTC would differ by 3600 s, far beyond the 60 s allowed for a slow run.
    EXPECT_LE(std::abs(std::difftime(std::time(nullptr), ::timegm(&tm))), 60.0) << lines[0];

    EXPECT_EQ(d.errors(), "");
    // The probe only asks for the version.
    EXPECT_EQ(stubs().calls("ostree"), (std::vector<std::vector<std::string>>{{"--version"}}));
    EXPECT_TRUE(stubs().calls("apt-get").empty());
}

// Only a value that is non-empty and valid UTF-8 turns colour off. What the text says does not
// matter: "0" turns it off just as "1" does.
TEST_F(Startup, ColourUnlessNoColorHoldsText) {
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* what;
        Env env;
        bool colour;
    } cases[] = {
        {"unset", {{"NO_COLOR", std::nullopt}}, true},
        {"empty", {{"NO_COLOR", ""}}, true},
        {"not UTF-8", {{"NO_COLOR", "\xff\xfe"}}, true},
        {"1", {{"NO_COLOR", "1"}}, false},
        {"0", {{"NO_COLOR", "0"}}, false},
    };
    std::vector<DaemonProcess*> started;
    // All are started before any is waited for, so they run side by side. The pointers rely on the
    // fixture keeping each process object in place while it starts the next.
    for (const auto& c : cases) started.push_back(&start_unconnected(c.env));
    auto coloured = [](const std::string& line) {
        const std::string dim = "\x1b[2m", reset = "\x1b[0m";
        // The dim sequence takes bytes 0 to 3 and the timestamp bytes 4 to 30, so the rest is
        // compared from 31. The length is tested first because substr throws when it starts past
        // the end.
        return line.size() > 31 && line.starts_with(dim) && is_log_timestamp(line.substr(4, 27)) &&
               line.substr(31) == reset + " \x1b[32m INFO" + reset + " " + dim + "quillond" + reset + dim + ":" +
                                      reset + " Starting quillond daemon...";
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        DaemonProcess& d = *started[i];
        EXPECT_EQ(d.wait_exit(), 1) << cases[i].what;
        auto lines = d.log_lines();
        ASSERT_EQ(lines.size(), 3u) << cases[i].what << "\n" << d.output();
        if (cases[i].colour) {
            EXPECT_TRUE(coloured(lines[0])) << cases[i].what << ": " << lines[0];
        } else {
            // The whole output is searched, so an escape in a later line fails the case too.
            EXPECT_EQ(d.output().find('\x1b'), std::string::npos) << cases[i].what;
            EXPECT_TRUE(is_startup_line(lines[0], "Starting quillond daemon..."));
        }
    }
}

TEST_F(Startup, ArgumentsAreIgnored) {
    auto options = default_options();
    options.args = {"--help", "-V", "extra"};
    DaemonProcess& d = start_daemon(options);
    // Five lines mean a complete start: "--help" and "-V" neither print anything to the log nor
    // end the program early.
    EXPECT_EQ(d.log_lines().size(), 5u);
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

TEST_F(Startup, OstreeThatFailsStillCountsAsAvailable) {
    // The probe needs ostree to be runnable, not to succeed: exit status 3 and text on standard
    // error do not stop the start.
    stubs().set_output("ostree", "", "broken\n", 3);
    start_daemon();
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

TEST_F(Startup, NoOstreeOnPath) {
    stubs().remove("ostree");
    auto options = default_options();
    // With the stub removed, a PATH of the stub directory alone also hides an ostree installed on
    // the host, which would otherwise be found.
    options.path = stubs().dir().string();  // nothing else to find it in
    DaemonProcess& d = start_daemon(options, Wait::None);
    EXPECT_EQ(d.wait_exit(), 1);
    EXPECT_EQ(d.errors(), "Error: System(\"OSTree is not available on this system\")\n");
    auto lines = d.log_lines();
    // The start and configuration events are out, but the third is missing: the check fails before
    // the daemon instance is reported as created.
    ASSERT_EQ(lines.size(), 2u) << d.output();
    EXPECT_NE(lines[1].find(kConfigLine), std::string::npos);
}

TEST_F(Startup, BusAddressFailures) {
    // The first three addresses are rejected while being parsed; the last is well formed but has
    // no socket behind it, which is error 2, ENOENT. A variable that is set but empty is an error
    // of its own, unlike an unset one, which leads to the standard socket.
    struct Case {
        std::string address, error;
    } cases[] = {
        {"", "Error: Invalid bus address \"\": it names no address\n"},
        {"unix", "Error: Invalid bus address \"unix\": an entry has no transport\n"},
        {"unix:path=/x,abstract", "Error: Invalid bus address \"unix:path=/x,abstract\": a key has no value\n"},
        {"unix:path=" + (bus().dir().path() / "nobody").string(),
         "Error: Failed to connect to bus at \"unix:path=" + (bus().dir().path() / "nobody").string() +
             "\": No such file or directory (os error 2)\n"},
    };
    std::vector<DaemonProcess*> started;
    for (const auto& c : cases) {
        auto options = default_options();
        options.bus_address = c.address;
        started.push_back(&start_daemon(options, Wait::None));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(started[i]->wait_exit(), 1) << cases[i].address;
        EXPECT_EQ(started[i]->errors(), cases[i].error);
        // The bus is the last step: the first three events are out.
        EXPECT_EQ(started[i]->log_lines().size(), 3u) << cases[i].address;
    }
}

// Without a usable DBUS_SYSTEM_BUS_ADDRESS the daemon goes to the standard
// socket, which a private mount namespace points at the test's bus.
TEST_F(Startup, DefaultAddressWhenUnsetOrNotUtf8) {
    // Making a mount namespace takes privileges that a container or an ordinary user may lack, so
    // it is tried with a harmless command first.
    auto probe = common::run_process("unshare", {"--mount", "true"});
    if (!probe || !probe->succeeded()) GTEST_SKIP() << "no mount namespaces here";
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("unix:\xff")}) {
        auto options = default_options();
        options.bus_address = value;
        // Private propagation keeps the tmpfs over /run out of the host's view. Inside, it hides
        // the real /run, so the test's own socket must lie elsewhere. The last "sh" fills $0, so
        // "$@" starts with the daemon's program, and exec lets the daemon take over the shell's
        // process.
        options.prefix = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                          "mount -t tmpfs tmpfs /run && mkdir /run/dbus && ln -s '" + bus().socket().string() +
                              "' /run/dbus/system_bus_socket && exec \"$@\"",
                          "sh"};
        DaemonProcess& d = start_daemon(options);
        EXPECT_EQ(call("GetVersion").text(), "0.1.0") << d.errors();
        // The bus may release the name a little after the process ends. The loop below waits for
        // that, or the next round could meet the old owner.
        d.kill();
        ASSERT_TRUE(d.wait_exit().has_value());
        while (client().name_has_owner(kBusName)) std::this_thread::sleep_for(2ms);
    }
}

TEST_F(Startup, SecondDaemonFindsTheNameTaken) {
    start_daemon();
    std::string owner = client().name_owner(kBusName);
    ASSERT_FALSE(owner.empty());
    DaemonProcess& second = start_daemon(default_options(), Wait::None);
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.errors(), "Error: NameTaken\n");
    // The connection event is logged only once the name is held, so a refused name leaves the log
    // at three lines.
    EXPECT_EQ(second.log_lines().size(), 3u) << second.output();
    // Unique names are compared: an unchanged one shows that the first daemon's connection kept
    // the name throughout.
    EXPECT_EQ(client().name_owner(kBusName), owner);
    EXPECT_TRUE(daemon().running());
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

TEST_F(Startup, TakesTheNameFromAnOwnerThatAllowsIt) {
    BusClient holder(bus().address());
    // Flag 1: allow replacement.
    auto held = holder.call_raw("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "RequestName", [](sd_bus_message* m) { sd_bus_message_append(m, "su", kBusName, 1u); });
    ASSERT_TRUE(held.ok()) << held;
    // The string belongs to the connection, so holder has to outlive its use below.
    const char* holder_name = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(holder.bus(), &holder_name), 0);
    DaemonProcess& d = start_daemon(default_options(), Wait::None);
    // The name has an owner from the outset, so its presence would say nothing about the new
    // daemon. The last start-up event does.
    ASSERT_TRUE(d.wait_for_output("Daemon is now running on system bus\n")) << d.errors();
    EXPECT_NE(client().name_owner(kBusName), holder_name);
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

// The kernel hands out the lowest free descriptor. With 0, 1 or 2 closed, a socket opened later
// could take that number, and log lines would then be written into it.
TEST_F(Startup, ClosedStandardDescriptorsAreNotReused) {
    for (std::string closing : {">&-", "<&- >&- 2>&-"}) {
        auto options = default_options();
        options.prefix = {"/bin/sh", "-c", "exec \"$@\" " + closing, "sh"};
        // No log line can be read from a closed standard output, so the name on the bus is the
        // sign of readiness.
        DaemonProcess& d = start_daemon(options, Wait::Name);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(call("Reload").boolean()) << closing;
        EXPECT_EQ(call("GetVersion").text(), "0.1.0") << closing;
        EXPECT_TRUE(d.running()) << closing;
        // Standard output was the null device: every line written, no complaint.
        EXPECT_EQ(d.errors(), "") << closing;
        d.kill();
        while (client().name_has_owner(kBusName)) std::this_thread::sleep_for(2ms);
    }
}

// Descriptors left open by whoever started the daemon stay with the daemon
// and reach none of its children: both stand-ins print the descriptors they
// were started with.
TEST_F(Startup, InheritedDescriptorsReachNoChild) {
    namespace fs = std::filesystem;
    TempDir files;
    fs::path read_from = files.write("read-from", "x"), append_to = files.write("append-to", "");
    for (const char* program : {"ostree", "apt-get"}) {
        stubs().remove(program);
        // The daemon still starts with this in place of ostree, since its probe needs only a
        // program that runs.
        fs::create_symlink(LIST_FDS_BIN, stubs().dir() / program);
    }
    auto options = default_options();
    // Descriptors 7 and 9 are single digits because a POSIX shell need not accept larger numbers
    // in a redirection.
    options.prefix = {"/bin/sh", "-c",
                      "exec 7<'" + read_from.string() + "' 9>>'" + append_to.string() + "' \"$@\"", "sh"};
    DaemonProcess& d = start_daemon(options);
    fs::path own = fs::path("/proc") / std::to_string(d.pid()) / "fd";
    // This proves that the daemon really holds both descriptors; without it, the checks on the
    // children could pass because nothing was inherited.
    EXPECT_EQ(fs::read_symlink(own / "7"), read_from);
    EXPECT_EQ(fs::read_symlink(own / "9"), append_to);

    struct Case {
        std::string method, failure;
    } cases[] = {
        {"RemovePackages", "Package removal failed: System error: apt-get remove failed: "},
        {"Rollback", "System rollback failed: System error: ostree admin rollback failed: "},
    };
    for (const auto& c : cases) {
        std::string id = call("StartTransaction", std::string("remove")).text();
        Reply reply = c.method == "Rollback" ? call(c.method, id) : call(c.method, id, std::vector<std::string>{"vim"});
        // A failed step's message ends with the child's standard error, which is how the list gets
        // back here. "0 1 2" means the three standard descriptors and neither 7 nor 9.
        EXPECT_EQ(reply.error_message(), c.failure + "0 1 2\n") << c.method;
    }
}

// SIGTERM and SIGINT are in this mask and in the blocked one, so the daemon has to undo both
// states before they can stop it.
constexpr unsigned long long kOddIgnored =
    signal_bit(SIGCHLD) | signal_bit(SIGTERM) | signal_bit(SIGINT) | signal_bit(SIGHUP);
constexpr unsigned long long kOddBlocked = signal_bit(SIGTERM) | signal_bit(SIGINT) | signal_bit(SIGUSR1);

// The signal state that ODD_SIGNALS_BIN starts a program with, as that
// program reports it.
TEST(OddSignals, StartsAProgramWithSignalsIgnoredAndBlocked) {
    auto r = common::run_process(ODD_SIGNALS_BIN, {OWN_STATUS_BIN});
    ASSERT_TRUE(r);
    // Only the chosen bits are compared, as signals ignored by whoever runs the tests are
    // inherited too. The blocked mask below has to match exactly.
    EXPECT_EQ(signal_mask(r->stderr_data, "SigIgn") & kOddIgnored, kOddIgnored) << r->stderr_data;
    EXPECT_EQ(signal_mask(r->stderr_data, "SigBlk"), kOddBlocked) << r->stderr_data;
}

// Started with SIGCHLD, SIGTERM, SIGINT and SIGHUP ignored and SIGTERM,
// SIGINT and SIGUSR1 blocked, the daemon sets SIGCHLD back to its default, so
// that it can still wait for its children, and SIGTERM and SIGINT, so that
// they stop it, unblocks every signal in every thread, and leaves SIGHUP
// ignored. Its children start with every signal at its default and none
// blocked, SIGHUP and SIGPIPE too, which the daemon keeps ignored. Each
// process reports its own state: the daemon through /proc, the child by
// reading its own status as the stand-in for `apt-get`.
TEST_F(Startup, SignalsItIsStartedWithReachNoChild) {
    namespace fs = std::filesystem;
    stubs().remove("apt-get");
    fs::create_symlink(OWN_STATUS_BIN, stubs().dir() / "apt-get");
    auto options = default_options();
    options.prefix = {ODD_SIGNALS_BIN};
    DaemonProcess& d = start_daemon(options);
    const fs::path tasks = "/proc/" + std::to_string(d.pid()) + "/task";
    std::size_t threads = 0;
    // Each thread has a blocked mask of its own, so looking at the main thread alone would miss
    // one that still blocks signals. Ignored signals are shared by the process.
    for (const auto& task : fs::directory_iterator(tasks)) {
        const std::string own = read_file(task.path() / "status");
        EXPECT_EQ(signal_mask(own, "SigBlk"), 0u) << own;
        EXPECT_EQ(signal_mask(own, "SigIgn") & (kOddIgnored | signal_bit(SIGPIPE)),
                  signal_bit(SIGHUP) | signal_bit(SIGPIPE))
            << own;
        ++threads;
    }
    EXPECT_GE(threads, 2u) << "the bus executor thread is missing";

    std::string id = call("StartTransaction", std::string("remove")).text();
    const std::string failure = "Package removal failed: System error: apt-get remove failed: ";
    std::string reply = call("RemovePackages", id, std::vector<std::string>{"vim"}).error_message();
    ASSERT_TRUE(reply.starts_with(failure + "Name:")) << reply;
    const std::string status = reply.substr(failure.size());
    EXPECT_EQ(signal_mask(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(signal_mask(status, "SigIgn") & (kOddIgnored | signal_bit(SIGPIPE)), 0u) << status;
    EXPECT_NE(status.find("\nStdin:\t/dev/null\n"), std::string::npos) << status;
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    EXPECT_EQ(d.errors(), "");
}

TEST_F(Startup, StopSignalsEndItWhateverItWasStartedWith) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        auto options = default_options();
        options.prefix = {ODD_SIGNALS_BIN};
        DaemonProcess& d = start_daemon(options);
        d.kill(signal);
        auto status = d.wait_exit(2s);
        // This is 143 for SIGTERM and 130 for SIGINT. A wait that runs out gives an empty
        // optional, which equals neither.
        EXPECT_EQ(status, 128 + signal) << "still running";
        // A daemon that survived the signal would keep the name, and the loop below, which has no
        // limit, would never end.
        if (!status) d.kill();
        while (client().name_has_owner(kBusName)) std::this_thread::sleep_for(2ms);
    }
}

TEST_F(Startup, OutputToAClosedPipeDoesNotEndIt) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto options = default_options();
    // The read end is already closed, so the daemon's writes to standard output fail from the
    // first line on.
    options.stdout_fd = fds[1];
    DaemonProcess& d = start_daemon(options, Wait::Name);
    ::close(fds[1]);
    // Shutdown answers true yet leaves the daemon running, as the next two checks show.
    EXPECT_TRUE(call("Shutdown").boolean());
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    EXPECT_TRUE(d.running());
}

TEST_F(Startup, SignalEndsItSilently) {
    DaemonProcess& d = start_daemon();
    std::string before = d.output();
    d.kill(SIGTERM);
    EXPECT_EQ(d.wait_exit(), 128 + SIGTERM);
    // Nothing is logged on the way out: the output is the same as before the signal.
    EXPECT_EQ(d.output(), before);
    EXPECT_EQ(d.errors(), "");
}

}  // namespace

namespace {

using LostBus = DaemonTest;

TEST_F(LostBus, EndsTheDaemonWithStatusOne) {
    bus().kill();
    EXPECT_EQ(daemon().wait_exit(), 1);
    auto lines = daemon().log_lines();
    // These are the five start-up events and one error. The loss goes to the log, while standard
    // error stays empty, unlike failures during the start.
    ASSERT_EQ(lines.size(), 6u) << daemon().output();
    EXPECT_TRUE(is_log_line(lines.back(), "ERROR", "quillond", "Lost connection to the system bus"))
        << lines.back();
    EXPECT_EQ(daemon().errors(), "");
}

}  // namespace
