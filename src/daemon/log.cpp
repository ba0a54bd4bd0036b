/*
 * Formats each event as one line and writes it to standard output, with one process-wide colour
 * flag shared by all threads.
 */
#include "daemon/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "common/log_line.hpp"

namespace quillond::log {

namespace {

std::atomic<bool> colour{true};

void emit(common::Level level, std::string_view target, std::string_view message) {
    std::string line = common::format_log_line(
        {std::chrono::system_clock::now(), level, {}, target, message}, colour.load(std::memory_order_relaxed));
    // A failed write puts a fixed text, which needs no formatting, on standard error. The caller
    // is told of neither failure.
    if (!common::write_line(STDOUT_FILENO, line)) {
        static constexpr char kReport[] = "Failed to write a log line to standard output\n";
        (void)!::write(STDERR_FILENO, kReport, sizeof kReport - 1);
    }
}

}  // namespace

void install() { colour.store(common::colour_from_environment(), std::memory_order_relaxed); }

void info(std::string_view target, std::string_view message) { emit(common::Level::Info, target, message); }
void error(std::string_view target, std::string_view message) { emit(common::Level::Error, target, message); }

}  // namespace quillond::log
