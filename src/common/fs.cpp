/*
 * Creates a directory by trying the full path first and climbing to the parent only on ENOENT, so
 * the recursion stops at the first level that exists.
 */
#include "common/fs.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace common {

namespace {

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int make_directories(const std::string& path) {
    if (path.empty()) return 0;
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    int e = errno;
    if (e != ENOENT) return is_directory(path) ? 0 : e;
    // Trailing slashes are passed over first: "/a/b/" yields the parent "/a", and "/a" yields "/",
    // not an empty string.
    std::string::size_type end = path.find_last_not_of('/');
    std::string::size_type slash = end == std::string::npos ? end : path.find_last_of('/', end);
    if (slash == std::string::npos) return e;
    std::string parent = path.substr(0, slash == 0 ? 1 : slash);
    if (parent != path) {
        if (int pe = make_directories(parent)) return pe;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    e = errno;
    return is_directory(path) ? 0 : e;
}

}  // namespace common
