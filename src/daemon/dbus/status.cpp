/*
 * Gathers the APT state, the OSTree text and the count of active transactions into one JSON
 * string. The OSTree text comes from the status cache or from a new read that is then put back
 * there, so a call by root also renews what others get.
 */
#include "daemon/dbus/status.hpp"

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

namespace quillond::dbus {

MethodResult<std::string> get_status(Daemon& daemon, Caller caller) {
    std::string apt;
    {
        auto reader = daemon.apt_manager->read();
        apt = reader->cache_updated() ? "up_to_date" : "needs_update";
    }
    std::optional<std::string> kept;
    if (caller != Caller::Root) kept = daemon.status_cache->recent();
    std::string ostree;
    if (kept) {
        ostree = std::move(*kept);
    } else {
        {
            auto reader = daemon.ostree_manager->read();
            auto status = reader->get_status();
            // A failed read becomes "unknown" and is cached like any other text.
            ostree = status ? std::move(*status) : "unknown";
        }
        daemon.status_cache->keep(ostree);
    }
    std::size_t active = 0;
    {
        auto reader = daemon.transactions->read();
        active = reader->active_count();
    }
    nlohmann::json status = {
        {"apt", apt},
        {"ostree", ostree},
        {"active_transactions", std::to_string(active)},
    };
    try {
        // dump throws when a string is not valid UTF-8.
        return status.dump();
    } catch (const std::exception& e) {
        return std::unexpected(failed(std::string("Failed to serialize status: ") + e.what()));
    }
}

}  // namespace quillond::dbus
