// quillond: the system service. It takes no arguments and no configuration
// file; start-up failures end it with "Error: ..." and status 1.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "daemon/daemon.hpp"
#include "daemon/dbus/connection.hpp"
#include "daemon/descriptors.hpp"
#include "daemon/log.hpp"

namespace {

constexpr std::string_view kTarget = "quillond";

// A closed standard descriptor would otherwise be taken by the next open
// file or socket, and the daemon's output would land there.
void open_missing_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

int fail(const std::string& debug_text) {
    std::string line = "Error: " + debug_text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 1;
}

}  // namespace

int main() {
    quillond::keep_inherited_descriptors_from_children();
    open_missing_standard_fds();
    // An ignored SIGCHLD survives exec and makes the kernel reap children
    // itself: waiting for a child would then fail, and every run of one
    // would read as a failure.
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    // The daemon handles no signal: SIGTERM and SIGINT are its only way to be
    // stopped, whatever the parent ignored or blocked. A signal mask also
    // survives exec, and every thread started below inherits this one.
    // SIGHUP stays as it came: a parent that ignores it, as nohup does,
    // means the daemon to outlive the terminal.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    quillond::log::install();
    quillond::log::info(kTarget, "Starting quillond daemon...");
    auto config = quillond::DaemonConfig::built_in();
    quillond::log::info(kTarget, "Using configuration: " + config.debug());
    auto daemon = quillond::Daemon::create(std::move(config));
    if (!daemon) return fail(daemon.error().debug());
    quillond::log::info(kTarget, "Daemon instance created successfully");

    auto address = quillond::dbus::system_bus_address();
    if (!address) return fail(address.error().description);
    auto service = quillond::dbus::serve(std::move(*daemon), *address);
    if (!service) return fail(service.error().description);
    quillond::log::info(kTarget, "DBus connection established successfully");
    quillond::log::info(kTarget, "Daemon is now running on system bus");

    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
