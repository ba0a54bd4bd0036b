#include "daemon/ostree/ostree_manager.hpp"

#include <sys/stat.h>

#include "daemon/child.hpp"

namespace quillond {

Result<OstreeManager> OstreeManager::create(std::string sysroot) {
    struct stat st;
    if (::stat(sysroot.c_str(), &st) != 0)
        return std::unexpected(DaemonError::system("Sysroot path does not exist: " + sysroot));
    // Only whether the program starts matters here, not how it exits.
    if (!run_child("ostree", {"--version"}))
        return std::unexpected(DaemonError::system("OSTree is not available on this system"));
    return OstreeManager(std::move(sysroot));
}

}  // namespace quillond
