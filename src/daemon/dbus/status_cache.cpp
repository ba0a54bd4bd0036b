/*
 * Keeps one text with its time under a mutex; at exactly kMaxAge the text already counts as too
 * old.
 */
#include "daemon/dbus/status_cache.hpp"

namespace quillond {

std::optional<std::string> StatusCache::recent() const {
    std::lock_guard lock(mutex_);
    if (!taken_ || now_() - *taken_ >= kMaxAge) return std::nullopt;
    return ostree_;
}

void StatusCache::keep(std::string ostree) {
    std::lock_guard lock(mutex_);
    ostree_ = std::move(ostree);
    taken_ = now_();
}

}  // namespace quillond
