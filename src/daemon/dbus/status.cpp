#include "daemon/dbus/status.hpp"

#include <exception>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "daemon/bounded.hpp"

namespace quillond::dbus {

namespace {

// The reply less its "ostree" string, with the longest values the other two
// members can have.
constexpr std::string_view kRestOfReply =
    R"({"active_transactions":"18446744073709551615","apt":"needs_update","ostree":})";

// The reply carries the OSTree status as a JSON string, so each of its quotes
// and backslashes is escaped once more. A status whose reply would pass what
// one message carries could only be cut, and a cut JSON text is no JSON.
bool fits_in_reply(const std::string& ostree) {
    if (ostree.size() > kMaxReplyText) return false;
    return nlohmann::json(ostree).dump().size() + kRestOfReply.size() <= kMaxReplyText;
}

}  // namespace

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
            // Too large to reply, it counts as a listing that failed.
            ostree = status && fits_in_reply(*status) ? std::move(*status) : "unknown";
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
        return status.dump();
    } catch (const std::exception& e) {
        return std::unexpected(failed(std::string("Failed to serialize status: ") + e.what()));
    }
}

}  // namespace quillond::dbus
