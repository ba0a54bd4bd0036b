#pragma once
// Log lines appended to one file per UTC day, named "YYYY-MM-DD", in a directory
// that keeps at most `max_files` of them.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "common/clock.hpp"
#include "lib/logging/logging.hpp"
#include "lib/logging/writers.hpp"

namespace quillon::logging {

using Clock = std::function<common::TimePoint()>;
common::TimePoint system_now();

class DailyFileWriter final : public LineSink {
public:
    // Opens (creating when needed) the file of the clock's current date. Problems
    // met later, while rotating, are reported as lines on `problems_fd`.
    static std::expected<std::unique_ptr<DailyFileWriter>, LogInitError> open(std::filesystem::path directory,
                                                                              std::uint64_t max_files,
                                                                              Clock clock = system_now,
                                                                              int problems_fd = 2);
    ~DailyFileWriter() override;
    DailyFileWriter(const DailyFileWriter&) = delete;
    DailyFileWriter& operator=(const DailyFileWriter&) = delete;

    // Rotates first when the clock has reached the next UTC midnight.
    void write_line(std::string_view line) override;

private:
    DailyFileWriter(std::filesystem::path directory, std::uint64_t max_files, Clock clock, int problems_fd, int fd,
                    std::int64_t next_rotation);
    void rotate(common::TimePoint now);
    void prune_old_files();
    void report(std::string_view line) const;

    const std::filesystem::path directory_;
    const std::uint64_t max_files_;
    const Clock clock_;
    const int problems_fd_;
    std::atomic<std::int64_t> next_rotation_;  // seconds since the epoch
    std::shared_mutex file_lock_;              // shared for writing, exclusive to replace the file
    int fd_;
};

// "2025-01-31" with a real calendar date, and nothing else.
bool is_log_file_name(std::string_view name);

}  // namespace quillon::logging
