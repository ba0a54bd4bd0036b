/*
 * Drives the daily log writer against real temporary directories, with a clock moved by hand and a
 * file standing in for standard error. Opening creates the directory and the file for the current
 * date. A later write reads the clock, and on a new UTC date it cleans up old files, switches to a
 * new one and then writes the line. Failures while opening come back as an error, whereas failures
 * while rotating go to the problem descriptor and logging continues. Tests therefore set the clock
 * first, write next, and then look at file names, contents and problems.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "lib/logging/daily_file.hpp"
#include "support/temp_dir.hpp"

using namespace quillon::logging;
using namespace std::chrono;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// sys_days makes this a UTC time, so the results do not depend on the machine's time zone.
common::TimePoint at(int y, unsigned m, unsigned d, int h, int min, int s, int us = 0) {
    return sys_days{year{y} / m / d} + hours{h} + minutes{min} + seconds{s} + microseconds{us};
}

// A clock the test moves by hand.
struct TestClock {
    // Shared, so the function handed to the writer keeps the value alive and sees later set calls.
    // Atomic, because several writing threads may read it at once.
    std::shared_ptr<std::atomic<common::TimePoint>> now = std::make_shared<std::atomic<common::TimePoint>>();
    explicit TestClock(common::TimePoint start) { now->store(start); }
    void set(common::TimePoint when) { now->store(when); }
    Clock clock() const {
        return [now = now] { return now->load(); };
    }
};

// Standard-error lines of the writer, gathered in a file.
struct Problems {
    TempDir dir;
    // Declared after dir because its initializer uses the directory; the destructor closes it
    // before dir is destroyed. Tests create Problems ahead of the writer, so the descriptor stays
    // open for as long as the writer exists.
    int fd = ::open((dir / "problems").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ~Problems() { ::close(fd); }
    std::string text() const { return read_file(dir / "problems"); }
};

// Directory iteration has no fixed order, so the names go into a set. Subdirectories and links are
// listed too.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Creation times are coarse; keep each file's clearly apart from the next.
void create_in_order(const TempDir& dir, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        dir.write(name, name + "\n");
        std::this_thread::sleep_for(15ms);
    }
}

}  // namespace

// A name must be a real calendar date, zero-padded and with nothing after it: 2024-02-29 passes as
// a leap day, 2025-02-29 does not, and 2025-1-31 lacks a zero.
TEST(DailyFile, RecognisesDatedNames) {
    struct Case {
        std::string name;
        bool dated;
    } cases[] = {{"2025-01-31", true},      {"2024-02-29", true},  {"0000-01-01", true},  {"2025-02-29", false},
                 {"2025-13-01", false},     {"2025-00-10", false}, {"2025-01-00", false}, {"2025-1-31", false},
                 {"2025-01-31.log", false}, {"x025-01-31", false}, {"2025_01_31", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(is_log_file_name(c.name), c.dated) << c.name;
}

TEST(DailyFile, CreatesDirectoryAndAppendsToTheDatedFile) {
    TempDir dir;
    // The file for the current date already has a line, which would be lost if opening truncated
    // it.
    dir.write("logs/deep/2025-01-31", "earlier\n");
    fs::path logs = dir / "logs/deep";
    // Missing parents are created too.
    fs::path fresh = dir / "new/a/b";
    TestClock clock(at(2025, 1, 31, 8, 15, 2));

    auto writer = DailyFileWriter::open(logs, 7, clock.clock());
    ASSERT_TRUE(writer.has_value()) << writer.error().text;
    (*writer)->write_line("one\n");
    (*writer)->write_line("two\n");
    EXPECT_EQ(read_file(logs / "2025-01-31"), "earlier\none\ntwo\n");

    auto created = DailyFileWriter::open(fresh, 7, clock.clock());
    ASSERT_TRUE(created.has_value()) << created.error().text;
    (*created)->write_line("x\n");
    EXPECT_EQ(names_in(fresh), (std::set<std::string>{"2025-01-31"}));
    EXPECT_EQ(read_file(fresh / "2025-01-31"), "x\n");
}

// The error text names the step that failed: a plain file in the path stops the directory step,
// and a directory with the current date as its name stops the file step.
TEST(DailyFile, SetUpErrorsCarryTheirContext) {
    TempDir dir;
    dir.write("plain", "a file, not a directory\n");
    TestClock clock(at(2025, 1, 31, 0, 0, 0));

    auto blocked = DailyFileWriter::open(dir / "plain/logs", 7, clock.clock());
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().text, "failed to create log directory: Not a directory (os error 20)");

    fs::create_directories(dir / "logs/2025-01-31");
    auto taken = DailyFileWriter::open(dir / "logs", 7, clock.clock());
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().text, "failed to create initial log file: Is a directory (os error 21)");
}

// Rotation is decided when a line is written, not by a timer. One microsecond before midnight b
// still goes to January 31, and at exactly 00:00:00 c starts February 1.
TEST(DailyFile, RotatesAtUtcMidnight) {
    TempDir dir;
    Problems problems;
    TestClock clock(at(2025, 1, 31, 23, 59, 58));
    auto writer = DailyFileWriter::open(dir.path(), 7, clock.clock(), problems.fd);
    ASSERT_TRUE(writer.has_value());
    (*writer)->write_line("a\n");
    clock.set(at(2025, 1, 31, 23, 59, 59, 999999));
    (*writer)->write_line("b\n");
    clock.set(at(2025, 2, 1, 0, 0, 0));
    (*writer)->write_line("c\n");
    clock.set(at(2025, 2, 1, 23, 0, 0));
    (*writer)->write_line("d\n");
    // A day with no line at all leaves no file.
    clock.set(at(2025, 2, 3, 0, 30, 0));
    (*writer)->write_line("e\n");

    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"2025-01-31", "2025-02-01", "2025-02-03"}));
    EXPECT_EQ(read_file(dir / "2025-01-31"), "a\nb\n");
    EXPECT_EQ(read_file(dir / "2025-02-01"), "c\nd\n");
    EXPECT_EQ(read_file(dir / "2025-02-03"), "e\n");
    EXPECT_EQ(problems.text(), "");
}

// With a limit of 3, the dated files from oldest to newest are 29, 20, 25, 27 and 30 when January
// 31 is due. Clean-up leaves two to make room for the new one, so 29, 20 and 25 go. Sorting by
// name would have kept 29 in place of 27.
TEST(DailyFile, RotationKeepsTheNewestFilesByCreationTime) {
    TempDir dir;
    // Created oldest first; the creation order, not the name, decides.
    create_in_order(dir, {"2025-01-29", "2025-01-20", "2025-01-25", "2025-01-27"});
    // None of these count towards the limit or get removed: a directory and a link with dated
    // names, and files whose names are not dates. The link stays even though its target is
    // deleted.
    fs::create_directories(dir / "2025-01-01");
    dir.write("2025-01-02.log", "");
    dir.write("notes", "");
    fs::create_symlink(dir / "2025-01-20", dir / "2025-01-03");

    Problems problems;
    TestClock clock(at(2025, 1, 30, 12, 0, 0));
    auto writer = DailyFileWriter::open(dir.path(), 3, clock.clock(), problems.fd);
    ASSERT_TRUE(writer.has_value());
    (*writer)->write_line("30\n");
    clock.set(at(2025, 1, 31, 0, 0, 1));
    (*writer)->write_line("31\n");

    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"2025-01-27", "2025-01-30", "2025-01-31", "2025-01-01",
                                                           "2025-01-02.log", "notes", "2025-01-03"}));
    EXPECT_EQ(read_file(dir / "2025-01-31"), "31\n");
    EXPECT_EQ(problems.text(), "");
}

// Two files plus the new one just reach the limit of 3, so none has to go.
TEST(DailyFile, NothingIsRemovedBelowTheLimit) {
    TempDir dir;
    create_in_order(dir, {"2025-01-28"});
    TestClock clock(at(2025, 1, 30, 12, 0, 0));
    auto writer = DailyFileWriter::open(dir.path(), 3, clock.clock());
    ASSERT_TRUE(writer.has_value());
    clock.set(at(2025, 1, 31, 0, 0, 0));
    (*writer)->write_line("x\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"2025-01-28", "2025-01-30", "2025-01-31"}));
}

TEST(DailyFile, RotationProblemsAreReportedAndLoggingGoesOn) {
    TempDir dir;
    Problems problems;
    fs::path logs = dir / "logs";
    TestClock clock(at(2025, 1, 30, 12, 0, 0));
    auto writer = DailyFileWriter::open(logs, 7, clock.clock(), problems.fd);
    ASSERT_TRUE(writer.has_value());

    // The next day's name is taken by a directory: lines stay in the current file.
    fs::create_directories(logs / "2025-01-31");
    clock.set(at(2025, 1, 31, 0, 0, 0));
    (*writer)->write_line("still here\n");
    EXPECT_EQ(read_file(logs / "2025-01-30"), "still here\n");
    EXPECT_EQ(problems.text(), "Couldn't create writer for logs: failed to create initial log file: Is a directory "
                               "(os error 21)\n");

    // The directory is gone: it cannot be read for clean-up, and is made again.
    fs::remove_all(logs);
    // Clean-up runs before the new file is created, so the missing directory is reported first and
    // then made again by the create step.
    clock.set(at(2025, 2, 1, 0, 0, 0));
    (*writer)->write_line("recreated\n");
    EXPECT_EQ(read_file(logs / "2025-02-01"), "recreated\n");
    // The problem from the earlier day is still in the file, so just the end is compared.
    EXPECT_TRUE(problems.text().ends_with(
        "Error reading the log directory/files: No such file or directory (os error 2)\n"));
}

TEST(DailyFile, AFileThatCannotBeRemovedIsReported) {
    TempDir dir;
    create_in_order(dir, {"2025-01-28"});
    fs::path stuck = dir / "2025-01-28";
    int fd = ::open(stuck.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The comma expression adds the flag between reading and writing back, so the file's other
    // flags are kept. The second ioctl runs only if the first succeeded. Where the file system or
    // the user's rights do not allow this, the test is skipped.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot mark a file immutable here";
    }
    Problems problems;
    TestClock clock(at(2025, 1, 30, 12, 0, 0));
    // With a limit of 1 both older files are due for removal, and the failure on January 28 must
    // not stop January 30 from going.
    auto writer = DailyFileWriter::open(dir.path(), 1, clock.clock(), problems.fd);
    ASSERT_TRUE(writer.has_value());
    clock.set(at(2025, 1, 31, 0, 0, 0));
    (*writer)->write_line("x\n");
    // Cleared before the checks so that the temporary directory can be deleted afterwards.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);

    EXPECT_EQ(problems.text(),
              "Failed to remove old log file " + stuck.string() + ": Operation not permitted (os error 1)\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"2025-01-28", "2025-01-31"}));
}

TEST(DailyFile, ConcurrentWritersRotateOnceAndLoseNoLine) {
    TempDir dir;
    Problems problems;
    TestClock clock(at(2025, 1, 30, 23, 59, 59));
    auto opened = DailyFileWriter::open(dir.path(), 7, clock.clock(), problems.fd);
    ASSERT_TRUE(opened.has_value());
    DailyFileWriter& writer = **opened;
    writer.write_line("before\n");
    // Moved before the threads start, so whichever writes first finds a rotation due.
    clock.set(at(2025, 1, 31, 0, 0, 0));

    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Thread and line number make the text unique, which the duplicate check below
                // relies on.
                std::string line = "t";
                line += std::to_string(t);
                line += " line ";
                line += std::to_string(i);
                line += '\n';
                writer.write_line(line);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Threads that lose the race to rotate go on writing to the old file meanwhile.
    std::multiset<std::string> seen;
    for (const char* name : {"2025-01-30", "2025-01-31"}) {
        std::istringstream lines(read_file(dir / name));
        for (std::string line; std::getline(lines, line);) seen.insert(line);
    }
    // 8 threads times 200 lines, plus the line written before them, is 1601. A lost line, or two
    // run together, would lower the count.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines + 1));
    // A set drops repeats, so equal sizes mean that no line was written twice.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
    EXPECT_TRUE(read_file(dir / "2025-01-30").starts_with("before\n"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"2025-01-30", "2025-01-31"}));
    EXPECT_EQ(problems.text(), "");
}
