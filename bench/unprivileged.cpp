#include "unprivileged.hpp"

#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace bench {

namespace {

void write_all(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += std::size_t(n);
    }
}

[[noreturn]] void run_child(const Unprivileged::Body& body, int control, int report) {
    int status = 0;
    try {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            fail(std::string("cannot drop to uid 65534: ") + std::strerror(errno));
        Unprivileged::Lines lines(control, report);
        body(lines);
    } catch (const std::exception& e) {
        write_all(report, std::string("error: ") + e.what() + "\n");
        status = 1;
    } catch (...) {
        write_all(report, "error: an exception of unknown type\n");
        status = 1;
    }
    ::_exit(status);
}

}  // namespace

std::uint32_t unix_user(sd_bus* bus, const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixUser", &error, &reply, "s", name.c_str());
    std::uint32_t uid = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &uid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) fail("GetConnectionUnixUser failed for " + name);
    return uid;
}

std::optional<std::string> Unprivileged::Lines::read() {
    std::string line;
    for (char c = 0;;) {
        ssize_t n = ::read(from_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

void Unprivileged::Lines::write(const std::string& line) { write_all(to_, line + "\n"); }

Unprivileged::Unprivileged(std::string what, const Body& body) : what_(std::move(what)) {
    Pipe control, report;
    auto lock = live_lock();
    pid_t pid = ::fork();
    if (pid == 0) {
        control.write.reset();
        report.read.reset();
        run_child(body, control.read.get(), report.write.get());
    }
    if (pid < 0) fail(std::string("fork failed: ") + std::strerror(errno));
    child_ = Child(pid);
    lock.unlock();
    control_ = std::move(control.write);
    report_ = std::move(report.read);
    report.write.reset();  // so that the child's end reads as the end of the pipe
}

void Unprivileged::write(const std::string& line) { write_all(control_.get(), line + "\n"); }

std::string Unprivileged::read(std::chrono::milliseconds timeout) {
    std::string line;
    for (char c = 0; c != '\n';) {
        pollfd pfd{report_.get(), POLLIN, 0};
        if (::poll(&pfd, 1, int(timeout.count())) != 1) fail(what_ + " did not answer");
        if (::read(report_.get(), &c, 1) != 1) fail(what_ + " ended");
        if (c != '\n') line += c;
    }
    if (line.starts_with("error: ")) fail(what_ + ": " + line.substr(7));
    return line;
}

void Unprivileged::check() {
    pollfd pfd{report_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) == 1) fail(what_ + " wrote, unasked: " + read(std::chrono::seconds(1)));
}

void Unprivileged::release(std::chrono::milliseconds timeout) {
    control_.reset();
    if (!child_.wait_exit(timeout)) fail(what_ + " did not end");
}

}  // namespace bench
