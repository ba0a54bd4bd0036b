#pragma once
// The daemon's built-in configuration and the one object it serves.

#include <memory>
#include <string>

#include "daemon/apt/apt_manager.hpp"
#include "daemon/dbus/locked.hpp"
#include "daemon/dbus/status_cache.hpp"
#include "daemon/dbus/transactions.hpp"
#include "daemon/error.hpp"
#include "daemon/ostree/ostree_manager.hpp"

namespace quillond {

struct DaemonConfig {
    std::string dbus_name;
    std::string dbus_path;
    std::string dbus_interface;
    std::string ostree_sysroot;
    std::string apt_cache_dir;
    std::string log_level;
    bool enable_debug = false;

    static DaemonConfig built_in();
    // DaemonConfig { dbus_name: "...", ..., enable_debug: false }
    std::string debug() const;
};

struct Daemon {
    // Checks the sysroot and `ostree`, then creates the cache directory when
    // it is missing; the first failure ends construction.
    static Result<Daemon> create(DaemonConfig config);

    DaemonConfig config;
    // Lock order: the table before a component, never the reverse.
    std::shared_ptr<Locked<TransactionTable>> transactions;
    std::shared_ptr<Locked<OstreeManager>> ostree_manager;
    std::shared_ptr<Locked<AptManager>> apt_manager;
    // With a lock of its own, never held together with the three above.
    std::shared_ptr<StatusCache> status_cache;
};

}  // namespace quillond
