#include "daemon/descriptors.hpp"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quillond {

namespace {

void set_close_on_exec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Whether /proc lists the open descriptors; each from 3 up is marked.
bool mark_listed() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd >= 3) set_close_on_exec(static_cast<int>(fd));
    }
    ::closedir(dir);
    return true;
}

}  // namespace

void keep_inherited_descriptors_from_children() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Linux before 5.11: no close_range (ENOSYS), or one without the flag
    // (EINVAL).
    if (mark_listed()) return;
    // Without /proc every number up to the hard limit is tried: a descriptor
    // opened before the soft limit was lowered may lie above it. (Capped at
    // the kernel's default ceiling, so that the loop stays well under a second.)
    rlimit limit{};
    rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : 1024;
    if (top == RLIM_INFINITY || top > (1u << 20)) top = 1u << 20;
    for (rlim_t fd = 3; fd < top; ++fd) set_close_on_exec(static_cast<int>(fd));
}

}  // namespace quillond
