#include "common/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace common {

bool ProcessResult::succeeded() const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

int make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return 0;
}

// One pipe's capture: its first `limit` bytes are kept.
struct Sink {
    std::string& data;
    std::size_t limit;
    void keep(const char* bytes, std::size_t n) {
        if (data.size() < limit) data.append(bytes, std::min(n, limit - data.size()));
    }
};

int wait_child(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Once the child has ended, takes what is queued in the pipe at that moment
// and no more: a descendant still holding the other end may write on for
// ever, and what it writes from now on is not the child's.
int take_queued(Fd& pipe, Sink& sink) {
    if (pipe.fd < 0) return 0;
    int queued = 0;
    if (::ioctl(pipe.fd, FIONREAD, &queued) != 0) return errno;
    int flags = ::fcntl(pipe.fd, F_GETFL);
    if (flags < 0 || ::fcntl(pipe.fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    char buffer[65536];
    while (queued > 0) {
        ssize_t n = ::read(pipe.fd, buffer, std::min(sizeof buffer, static_cast<size_t>(queued)));
        if (n > 0) {
            sink.keep(buffer, static_cast<size_t>(n));
            queued -= static_cast<int>(n);
        } else if (n == 0 || errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    pipe.reset();
    return 0;
}

// Both pipes are drained in one poll loop so that neither can fill up and
// stall the child while we block on the other. With a pidfd in the same poll
// set the loop ends when the child ends, even while a process it left behind
// still holds the pipes open; without one it ends when both pipes are closed.
int drain(Fd& out, Fd& err, const Fd& child, Sink& out_data, Sink& err_data) {
    char buffer[65536];
    while (out.fd >= 0 || err.fd >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        Fd* owners[2];
        Sink* sinks[2];
        if (out.fd >= 0) {
            fds[count] = {out.fd, POLLIN, 0};
            owners[count] = &out;
            sinks[count++] = &out_data;
        }
        if (err.fd >= 0) {
            fds[count] = {err.fd, POLLIN, 0};
            owners[count] = &err;
            sinks[count++] = &err_data;
        }
        nfds_t pipes = count;
        if (child.fd >= 0) fds[count++] = {child.fd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count > pipes && fds[pipes].revents != 0) {
            if (int e = take_queued(out, out_data)) return e;
            return take_queued(err, err_data);
        }
        for (nfds_t i = 0; i < pipes; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->keep(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                owners[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return errno;
            }
        }
    }
    return 0;
}

}  // namespace

std::expected<ProcessResult, int> run_process(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const ProcessOptions& options) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    char** env = environ;
    if (options.environment) {
        for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }

    Fd out_read, out_write, err_read, err_write;
    if (int e = make_pipe(out_read, out_write)) return std::unexpected(e);
    if (int e = make_pipe(err_read, err_write)) return std::unexpected(e);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) return std::unexpected(e);
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(e);
    }
    sigset_t all, empty;
    sigfillset(&all);
    sigemptyset(&empty);
    int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
    if (!e) e = posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
    // The caller may ignore SIGPIPE, or have been started with signals
    // ignored or blocked; the child starts with every signal at its default
    // and none blocked, so that it can be stopped and can wait for its own.
    if (!e) e = posix_spawnattr_setsigdefault(&attr, &all);
    if (!e) e = posix_spawnattr_setsigmask(&attr, &empty);
    if (!e) e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (!e) e = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (e) return std::unexpected(e);

    out_write.reset();
    err_write.reset();
    // Not yet reaped, so the pid is still the child's. Kernels before 5.3
    // have no pidfd_open; the pipes alone then tell when the run is over.
    // (glibc 2.36 declares pidfd_open without C linkage for C++, so it is
    // called as the system call.)
    Fd child;
    child.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ProcessResult result;
    Sink out{result.stdout_data, options.keep_at_most}, err{result.stderr_data, options.keep_at_most};
    int drain_error = drain(out_read, err_read, child, out, err);
    out_read.reset();
    err_read.reset();
    int wait_error = wait_child(pid, result.wait_status);
    if (drain_error) return std::unexpected(drain_error);
    if (wait_error) return std::unexpected(wait_error);
    return result;
}

}  // namespace common
