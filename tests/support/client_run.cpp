/*
 * Starts quillon as a child process and turns its end into a ClientRun, then helps tests build its
 * environment and compare its output. run_quillon leaves the spawning to common::run_process,
 * while run_quillon_with_stdout spawns the program itself so that descriptor 1 can be redirected
 * or closed. When no child could be started, status keeps its -1 and err holds the reason instead
 * of the program's own standard error.
 */
#include "support/client_run.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/process.hpp"

namespace testing_support {

namespace {

// Decodes a raw wait status: exit code 3 gives 3, and an end by SIGPIPE (13) gives 141. A status
// that is neither gives -1.
int exit_status(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// The pointers borrow from `texts` and `first`, so both must outlive the spawn call. The closing
// null is how argv and envp mark their end: {"status"} with a `first` becomes {first, "status",
// null}.
std::vector<char*> c_strings(const std::vector<std::string>& texts, const char* first = nullptr) {
    std::vector<char*> pointers;
    if (first != nullptr) pointers.push_back(const_cast<char*>(first));
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ClientRun run_quillon(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    common::ProcessOptions options;
    options.environment = environment;
    auto result = common::run_process(QUILLON_BIN, args, options);
    ClientRun run;
    if (!result) {
        run.err = "could not run " QUILLON_BIN ": " + common::os_error_text(result.error());
        return run;
    }
    run.out = std::move(result->stdout_data);
    run.err = std::move(result->stderr_data);
    run.status = exit_status(result->wait_status);
    return run;
}

ClientRun run_quillon_with_stdout(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  int stdout_fd) {
    ClientRun run;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        run.err = "pipe: " + common::os_error_text(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd < 0) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // SIGPIPE as a shell leaves it, so that quillon has to set it aside itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = c_strings(args, QUILLON_BIN);
    std::vector<char*> envp = c_strings(environment);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so `e` is what gets reported.
    int e = ::posix_spawn(&pid, QUILLON_BIN, &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(err[1]);
    if (e != 0) {
        ::close(err[0]);
        run.err = "could not run " QUILLON_BIN ": " + common::os_error_text(e);
        return run;
    }
    char buffer[4096];
    // Reading ends at end-of-file, which needs the parent's write end closed beforehand. Draining
    // comes before waitpid because a child that fills the pipe would block and never exit.
    for (;;) {
        ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.err.append(buffer, static_cast<size_t>(n));
    }
    ::close(err[0]);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    run.status = exit_status(wait_status);
    return run;
}

std::vector<std::string> client_environment(std::initializer_list<std::string> extra) {
    std::vector<std::string> environment;
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    environment.push_back("NO_COLOR=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::string mask_timestamps(const std::string& text) {
    // '9' stands for any digit.
    constexpr std::string_view shape = "9999-99-99T99:99:99.999999Z ";
    auto stamped = [&](std::string_view line) {
        // The shape is 28 characters long, counting its trailing space. Shorter lines are refused
        // here, so the loop never indexes past the line.
        if (line.size() < shape.size()) return false;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
        }
        return true;
    };
    std::string masked;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // `end` moves past the newline, or to the end of an unfinished last line, so "a\nb" splits
        // into "a\n" and "b" with nothing added or lost.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        if (stamped(line)) {
            masked += "<TS> ";
            line.remove_prefix(shape.size());
        }
        masked += line;
        start = end;
    }
    return masked;
}

}  // namespace testing_support
