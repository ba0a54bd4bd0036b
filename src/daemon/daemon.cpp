/*
 * Supplies the built-in settings, prints them as text and assembles the Daemon from them. create
 * builds the fallible managers one after the other and wraps them in shared, locked holders only
 * once both exist, so a caller gets either a complete Daemon or the first error.
 */
#include "daemon/daemon.hpp"

#include "daemon/debug_text.hpp"

namespace quillond {

DaemonConfig DaemonConfig::built_in() {
    return {
        .dbus_name = "org.cobaltforge.quillon1",
        .dbus_path = "/org/cobaltforge/quillon1",
        .dbus_interface = "org.cobaltforge.quillon1",
        .ostree_sysroot = "/",
        .apt_cache_dir = "/var/cache/apt",
        .log_level = "info",
        .enable_debug = false,
    };
}

std::string DaemonConfig::debug() const {
    // Fields are listed by hand, so a new setting appears in this text only when it is added here
    // too.
    return "DaemonConfig { dbus_name: " + debug_quoted(dbus_name) + ", dbus_path: " + debug_quoted(dbus_path) +
           ", dbus_interface: " + debug_quoted(dbus_interface) + ", ostree_sysroot: " + debug_quoted(ostree_sysroot) +
           ", apt_cache_dir: " + debug_quoted(apt_cache_dir) + ", log_level: " + debug_quoted(log_level) +
           ", enable_debug: " + (enable_debug ? "true" : "false") + " }";
}

Result<Daemon> Daemon::create(DaemonConfig config) {
    auto transactions = std::make_shared<Locked<TransactionTable>>(TransactionTable{});
    auto ostree = OstreeManager::create(config.ostree_sysroot);
    if (!ostree) return std::unexpected(std::move(ostree.error()));
    auto apt = AptManager::create(config.apt_cache_dir);
    if (!apt) return std::unexpected(std::move(apt.error()));
    // config is moved only now because both managers above read paths from it. The values are
    // positional and must follow the order of Daemon's members.
    return Daemon{
        std::move(config),
        std::move(transactions),
        std::make_shared<Locked<OstreeManager>>(std::move(*ostree)),
        std::make_shared<Locked<AptManager>>(std::move(*apt)),
        std::make_shared<StatusCache>(),
    };
}

}  // namespace quillond
