/*
 * Holds the one process-wide subscriber and carries each log call to it. log() first compares the
 * level with a global maximum, then the subscriber's own filter decides by target, and the event
 * goes to the writers in turn. Both globals are atomics, so log() takes no lock of its own.
 */
#include "lib/logging/subscriber.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "lib/logging/logging.hpp"

namespace quillon::logging {

namespace {

std::atomic<Subscriber*> global_subscriber{nullptr};
// Tested before anything else at every log call; Off until a subscriber is installed.
std::atomic<LevelFilter> global_max_level{LevelFilter::Off};

}  // namespace

Subscriber::Subscriber(Filter filter, std::vector<std::unique_ptr<Writer>> writers, Clock clock)
    : filter_(std::move(filter)), writers_(std::move(writers)), clock_(std::move(clock)) {}

void Subscriber::event(common::Level level, std::string_view target, std::string_view message) {
    if (!filter_.enabled(level, target)) return;
    const ThreadInfo& thread = current_thread();
    size_t length = common::char_count(thread.name);
    size_t width = thread_name_width_.load();
    // A failed exchange reloads `width`, so the loop ends once this length is stored or another
    // thread has stored one at least as large. The width never shrinks: after a name of 6
    // characters, one of 4 is still padded to 6.
    while (width < length && !thread_name_width_.compare_exchange_weak(width, length)) {
    }
    Event event{clock_(), level, target, message, &thread, std::max(width, length)};
    for (auto& writer : writers_) writer->write(event);
}

bool set_global_subscriber(std::unique_ptr<Subscriber> subscriber) {
    Subscriber* expected = nullptr;
    LevelFilter max_level = subscriber->max_level();
    // When another subscriber is already there, the rejected one is destroyed on return.
    if (!global_subscriber.compare_exchange_strong(expected, subscriber.get())) return false;
    // Lives until the process ends.
    (void)subscriber.release();
    // Raised last: until then log() stops at its level check.
    global_max_level.store(max_level);
    return true;
}

void log(common::Level level, std::string_view target, std::string_view message) {
    if (!level_enabled(global_max_level.load(std::memory_order_relaxed), level)) return;
    if (Subscriber* subscriber = global_subscriber.load(std::memory_order_acquire)) {
        subscriber->event(level, target, message);
    }
}

}  // namespace quillon::logging
