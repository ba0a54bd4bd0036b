/*
 * Identifies the logging thread and renders events as text or JSON lines. Each thread is described
 * once, on its first call to current_thread(), and events then point to that description. Finished
 * lines for standard output go through out(), which also keeps track of write failures.
 */
#include "lib/logging/writers.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "lib/output.hpp"

namespace quillon::logging {

namespace {

// Starts at 2 because the main thread has the fixed number 1.
std::atomic<std::uint64_t> next_thread_id{2};

ThreadInfo describe_current_thread() {
    // On Linux only the main thread's id equals the process id.
    if (::gettid() == ::getpid()) return {"main", 1};
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) name[0] = '\0';
    return {common::utf8_lossy(name), next_thread_id.fetch_add(1)};
}

}  // namespace

const ThreadInfo& current_thread() {
    thread_local const ThreadInfo info = describe_current_thread();
    return info;
}

std::string format_text_line(const Event& event, bool colour) {
    const std::string& name = event.thread->name;
    std::string thread;
    size_t length = common::char_count(name);
    // The test keeps the unsigned subtraction from wrapping. "main" with a width of 7 gets three
    // spaces in front, which aligns the names on the right.
    if (event.thread_name_width > length) thread.assign(event.thread_name_width - length, ' ');
    thread += name;
    char id[40];
    std::snprintf(id, sizeof id, " ThreadId(%02llu)", static_cast<unsigned long long>(event.thread->id));
    thread += id;
    return common::format_log_line({event.when, event.level, thread, event.target, event.message}, colour);
}

std::string format_json_line(const Event& event) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    fields["message"] = event.message;
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["timestamp"] = common::utc_timestamp(event.when);
    line["level"] = common::level_name(event.level);
    line["fields"] = std::move(fields);
    line["target"] = event.target;
    line["threadName"] = event.thread->name;
    line["threadId"] = "ThreadId(" + std::to_string(event.thread->id) + ")";
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void StdoutSink::write_line(std::string_view line) { out(line); }

}  // namespace quillon::logging
