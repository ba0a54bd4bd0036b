/*
 * Appends lines to a file named after the current UTC date and moves to a new one when the day
 * changes. Each write compares the clock with next_rotation_; the one thread that advances it
 * prunes old files, opens the new one and swaps the descriptor, while the others go on writing
 * under a shared lock. A failure to open the first file is returned to the caller. Later problems
 * go to problems_fd_ as text, and logging continues on the file already open.
 */
#include "lib/logging/daily_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <tuple>
#include <vector>

#include "common/log_line.hpp"
#include "common/fs.hpp"
#include "common/os_error.hpp"

namespace quillon::logging {

namespace fs = std::filesystem;
using namespace std::chrono;

common::TimePoint system_now() { return system_clock::now(); }

namespace {

std::int64_t epoch_seconds(common::TimePoint when) { return floor<seconds>(when).time_since_epoch().count(); }

// The result is later than now even at midnight itself: 86400 gives 172800, and so does 100000,
// which is first floored to 86400.
std::int64_t next_midnight(common::TimePoint now) { return epoch_seconds(floor<days>(now) + days{1}); }

LogInitError init_error(std::string_view context, int errnum) {
    return {std::string(context) + ": " + common::os_error_text(errnum)};
}

int open_append(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }

std::expected<int, LogInitError> open_log_file(const fs::path& directory, const std::string& name) {
    fs::path path = directory / name;
    int fd = open_append(path);
    if (fd >= 0) return fd;
    // Any failure of the first attempt leads here, so the directory is created only when the plain
    // open did not work. If the cause was something else, the second open fails and its errno is
    // the one reported.
    if (int error = common::make_directories(path.parent_path().string())) {
        return std::unexpected(init_error("failed to create log directory", error));
    }
    fd = open_append(path);
    if (fd < 0) return std::unexpected(init_error("failed to create initial log file", errno));
    return fd;
}

struct LogFile {
    std::string name;
    std::int64_t seconds;
    std::int64_t nanoseconds;
};

}  // namespace

// Pruning deletes only files whose names pass this test, so other files in the directory are left
// alone. "2025-02-30" has the right shape but is refused by ok().
bool is_log_file_name(std::string_view name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    int value[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8}, widths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (size_t i = starts[part]; i < starts[part] + widths[part]; ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            value[part] = value[part] * 10 + (name[i] - '0');
        }
    }
    return year_month_day{year{value[0]}, month{static_cast<unsigned>(value[1])}, day{static_cast<unsigned>(value[2])}}
        .ok();
}

std::expected<std::unique_ptr<DailyFileWriter>, LogInitError> DailyFileWriter::open(fs::path directory,
                                                                                   std::uint64_t max_files,
                                                                                   Clock clock, int problems_fd) {
    // The clock is read once, so the file name and the rotation time belong to the same day even
    // when midnight passes during the open.
    common::TimePoint now = clock();
    auto fd = open_log_file(directory, common::utc_date(now));
    if (!fd) return std::unexpected(std::move(fd.error()));
    return std::unique_ptr<DailyFileWriter>(
        new DailyFileWriter(std::move(directory), max_files, std::move(clock), problems_fd, *fd, next_midnight(now)));
}

DailyFileWriter::DailyFileWriter(fs::path directory, std::uint64_t max_files, Clock clock, int problems_fd, int fd,
                                 std::int64_t next_rotation)
    : directory_(std::move(directory)),
      max_files_(max_files),
      clock_(std::move(clock)),
      problems_fd_(problems_fd),
      next_rotation_(next_rotation),
      fd_(fd) {}

DailyFileWriter::~DailyFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void DailyFileWriter::write_line(std::string_view line) {
    common::TimePoint now = clock_();
    std::int64_t due = next_rotation_.load();
    // Only the thread that moves the rotation time on replaces the file; the
    // others keep writing to the current one meanwhile.
    if (epoch_seconds(now) >= due && next_rotation_.compare_exchange_strong(due, next_midnight(now))) rotate(now);
    // Keeps rotate() from closing fd_ during the write. It is taken only after rotate() has
    // returned, because rotate() needs the same mutex exclusively and would otherwise deadlock.
    std::shared_lock lock(file_lock_);
    (void)common::write_line(fd_, line);
}

void DailyFileWriter::rotate(common::TimePoint now) {
    prune_old_files();
    auto fd = open_log_file(directory_, common::utc_date(now));
    // fd_ is still the old file, so lines keep going there. The rotation time has already moved
    // on, so the next attempt comes at the following midnight.
    if (!fd) {
        report("Couldn't create writer for logs: " + fd.error().text + "\n");
        return;
    }
    // The new file is opened before locking, so writers wait only for the swap. The exclusive lock
    // waits for writes in progress, so none of them uses a closed descriptor.
    std::unique_lock lock(file_lock_);
    ::close(fd_);
    fd_ = *fd;
}

// Leaves room for the file about to be opened: at most max_files - 1 dated files remain.
void DailyFileWriter::prune_old_files() {
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) {
        report("Error reading the log directory/files: " + common::os_error_text(errno) + "\n");
        return;
    }
    std::vector<LogFile> files;
    // Owned by dir and closed by closedir(), so it needs no close of its own.
    int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_log_file_name(entry->d_name)) continue;
        struct statx st;
        if (::statx(dir_fd, entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &st) != 0) {
            continue;
        }
        // Directories and symbolic links are neither counted nor removed.
        if (!S_ISREG(st.stx_mode)) continue;
        // Creation time where the file system records it, else the last change.
        const statx_timestamp& time = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
        files.push_back({entry->d_name, time.tv_sec, time.tv_nsec});
    }
    if (files.size() >= max_files_) {
        std::ranges::sort(files, [](const LogFile& a, const LogFile& b) {
            return std::tie(a.seconds, a.nanoseconds, a.name) < std::tie(b.seconds, b.nanoseconds, b.name);
        });
        // With five files and a limit of 3, keep is 2 and the three oldest go. A limit of 0 would
        // wrap around in the subtraction, so it is handled apart and removes every dated file.
        size_t keep = max_files_ > 0 ? static_cast<size_t>(max_files_ - 1) : 0;
        for (size_t i = 0; i + keep < files.size(); ++i) {
            if (::unlinkat(dir_fd, files[i].name.c_str(), 0) != 0) {
                // Saved first, because building the message may change errno.
                int error = errno;
                report("Failed to remove old log file " + (directory_ / files[i].name).string() + ": " +
                       common::os_error_text(error) + "\n");
            }
        }
    }
    ::closedir(dir);
}

void DailyFileWriter::report(std::string_view line) const { (void)common::write_line(problems_fd_, line); }

}  // namespace quillon::logging
