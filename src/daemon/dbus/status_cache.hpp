#pragma once
// The OSTree part of the last GetStatus reply, for answering callers other
// than root without running `ostree` again.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillond {

// Each GetStatus lists the deployments twice, on the one thread that serves
// every call; a caller other than root who keeps calls in flight would keep
// that thread running `ostree`. Those callers get what the last listings
// gave while it is younger than a second.
class StatusCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kMaxAge = std::chrono::seconds(1);

    explicit StatusCache(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // The kept value while it is younger than kMaxAge.
    std::optional<std::string> recent() const;
    // Keeps `ostree` (the inner status text or "unknown") as of now. Taken
    // once the listings have ended, so that however long they run, others
    // are answered from them for a whole second.
    void keep(std::string ostree);

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::string ostree_;
    std::optional<Clock::time_point> taken_;
};

}  // namespace quillond
