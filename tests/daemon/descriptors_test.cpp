// Marking the descriptors the daemon was started with close-on-exec, also on
// kernels without close_range or its flag, and without /proc.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/process.hpp"
#include "daemon/descriptors.hpp"
#include "support/seccomp.hpp"

namespace {

bool close_on_exec(int fd) { return ::fcntl(fd, F_GETFD) & FD_CLOEXEC; }

// Runs in the death test's own process: refuses close_range as asked, hides
// /proc if asked, opens descriptors as a starter would leave them, marks them
// and reports each that came out wrong.
[[noreturn]] void mark_and_check(int close_range_error, bool hide_proc) {
    if (close_range_error && !testing_support::refuse_syscall(SYS_close_range, close_range_error)) _exit(2);
    if (hide_proc && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                      ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0))
        _exit(3);
    int low = ::dup(STDIN_FILENO);
    int high = ::dup2(STDIN_FILENO, 900);
    int marked = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (low < 3 || high != 900 || marked < 3) _exit(4);
    quillond::keep_inherited_descriptors_from_children();
    std::string wrong;
    for (int fd : {low, high, marked})
        if (!close_on_exec(fd)) wrong += " " + std::to_string(fd) + " not close-on-exec;";
    for (int fd : {0, 1, 2})
        if (close_on_exec(fd)) wrong += " " + std::to_string(fd) + " close-on-exec;";
    std::fprintf(stderr, "[%s]", wrong.c_str());
    _exit(wrong.empty() ? 0 : 1);
}

TEST(InheritedDescriptors, AreMarkedCloseOnExecWithOrWithoutCloseRange) {
    if (!testing_support::can_refuse_syscalls()) GTEST_SKIP() << "no seccomp filters here";
    auto probe = common::run_process("unshare", {"--mount", "true"});
    bool namespaces = probe && probe->succeeded();
    struct Case {
        const char* name;
        int close_range_error;
        bool hide_proc;
    } cases[] = {
        {"close_range", 0, false},
        {"no close_range: /proc/self/fd", ENOSYS, false},
        {"close_range without the flag: /proc/self/fd", EINVAL, false},
        {"no close_range, no /proc: up to the limit", ENOSYS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hide_proc && !namespaces) continue;
        EXPECT_EXIT(mark_and_check(c.close_range_error, c.hide_proc), testing::ExitedWithCode(0), "^\\[\\]$");
    }
    if (!namespaces) GTEST_SKIP() << "no mount namespaces here for the case without /proc";
}

}  // namespace
