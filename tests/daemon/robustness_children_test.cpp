// Child programs that misbehave: one that hangs until it is killed, one that
// floods both of its output pipes, one that leaves a background process
// holding them.

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "daemon/bounded.hpp"
#include "support/bus_fixture.hpp"
#include "support/proc_status.hpp"

using namespace testing_support;

namespace {

using Packages = std::vector<std::string>;

class ChildFaults : public DaemonTest {
protected:
    // A call made from a connection of its own while the test goes on.
    std::future<Reply> call_async(std::string member, std::string id, Packages packages) {
        return std::async(std::launch::async, [address = bus().address(), member, id, packages] {
            BusClient other(address);
            return other.call(member, id, packages);
        });
    }
    // The reply to a call_async made at `began`, if it comes within `limit`;
    // prints how long it took.
    static std::optional<Reply> answer_within(std::future<Reply>& reply, std::chrono::steady_clock::time_point began,
                                              std::chrono::milliseconds limit) {
        if (reply.wait_for(limit) != std::future_status::ready) return std::nullopt;
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        std::cout << "answered in " << took.count() << " ms\n";
        return reply.get();
    }
    std::string state(const std::string& id) {
        Reply reply = call("GetTransactionStatus", id);
        return reply.ok() ? reply.text() : reply.error_message();
    }
};

// Kills the process whose id the stub wrote, should the test end first.
struct KillOnExit {
    std::filesystem::path pid_file;
    ~KillOnExit() {
        if (std::string pid = read_file(pid_file); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    }
};

// "PID STATE" of every process whose parent is `parent`, from /proc.
std::vector<std::string> children_of(pid_t parent) {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return {"no /proc"};
    while (dirent* entry = ::readdir(proc)) {
        std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...", where comm may hold blanks and parentheses.
        std::string stat = read_file(std::filesystem::path("/proc") / name / "stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        char state = stat[close + 2];
        if (std::atoi(stat.c_str() + close + 4) == parent) found.push_back(name + " " + state);
    }
    ::closedir(proc);
    return found;
}

TEST_F(ChildFaults, ChildThatHangsUntilKilled) {
    struct Case {
        int signal;
        std::string stderr_text;
    } cases[] = {{SIGKILL, ""}, {SIGTERM, "partial\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        auto pid_file = stubs().dir() / ("apt-get.pid" + std::to_string(c.signal));
        stubs().set_script("apt-get", "printf '" + c.stderr_text + "' >&2\necho $$ >'" + pid_file.string() +
                                          ".new'\nmv '" + pid_file.string() + ".new' '" + pid_file.string() +
                                          "'\nexec sleep 1000");
        std::string id = call("StartTransaction", std::string("remove")).text();
        auto reply = call_async("RemovePackages", id, {"vim"});
        KillOnExit guard{pid_file};  // before the call's end is waited for

        wait_until([&] { return !read_file(pid_file).empty(); });
        std::string pid = read_file(pid_file);
        ASSERT_FALSE(pid.empty()) << "the stub did not start";
        ASSERT_EQ(reply.wait_for(200ms), std::future_status::timeout) << "the call ended while its child runs";
        ASSERT_EQ(::kill(std::stoi(pid), c.signal), 0);
        std::filesystem::remove(pid_file);

        ASSERT_EQ(reply.wait_for(kWaitLimit), std::future_status::ready);
        Reply answer = reply.get();
        EXPECT_EQ(answer.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(answer.error_message(),
                  "Package removal failed: System error: apt-get remove failed: " + c.stderr_text);
        EXPECT_EQ(state(id), "failed");
        EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    }
    EXPECT_TRUE(daemon().running());
}

// A background process that keeps the child's pipes open for half a minute
// does not hold the step: the call is answered once the child has ended, with
// the standard error the child wrote itself, and the child is reaped.
TEST_F(ChildFaults, ChildThatLeavesABackgroundProcessHoldingItsPipes) {
    struct Case {
        std::string stderr_text;
        int status;
    } cases[] = {{"", 0}, {"E: written by the child itself\n", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("exit " + std::to_string(c.status));
        auto pid_file = stubs().dir() / ("sleep.pid" + std::to_string(c.status));
        stubs().set_script("apt-get", "sleep 30 &\necho $! >'" + pid_file.string() + "'");
        stubs().set_output("apt-get", "removed\n", c.stderr_text, c.status);
        std::string id = call("StartTransaction", std::string("remove")).text();
        auto began = std::chrono::steady_clock::now();
        auto reply = call_async("RemovePackages", id, {"vim"});
        KillOnExit guard{pid_file};  // before the call's end is waited for
        auto answer = answer_within(reply, began, 10s);
        ASSERT_TRUE(answer) << "the step waited for the background process";
        if (c.status == 0) {
            EXPECT_TRUE(answer->ok() && answer->boolean()) << *answer;
            EXPECT_EQ(state(id), "completed");
        } else {
            EXPECT_EQ(answer->error_name(), "org.freedesktop.DBus.Error.Failed");
            EXPECT_EQ(answer->error_message(),
                      "Package removal failed: System error: apt-get remove failed: " + c.stderr_text);
            EXPECT_EQ(state(id), "failed");
        }
        EXPECT_EQ(children_of(daemon().pid()), std::vector<std::string>{});
        EXPECT_FALSE(read_file(pid_file).empty()) << "the stub did not start its background process";
        EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    }
    EXPECT_TRUE(daemon().running());
}

// 50 MiB on standard output and up to 50 MiB on standard error, in turns of
// 1 MiB, so that a reader that waited on one pipe alone would leave the child
// stuck on the other.
TEST_F(ChildFaults, ChildThatFloodsBothPipes) {
    constexpr std::size_t kChunk = 1 << 20;
    TempDir data;
    auto out_chunk = data.write("out", std::string(kChunk, 'o'));
    auto err_chunk = data.write("err", std::string(kChunk, 'e'));
    const std::string prefix = "Package removal failed: System error: apt-get remove failed: ";
    struct Case {
        int err_chunks, status;
        std::size_t text_size;  // of the failure text
    } cases[] = {
        {50, 0, 0},
        {20, 3, prefix.size() + 20 * kChunk},
        // More than a bus message can carry: cut, and the daemon stays on the bus.
        {50, 3, quillond::kMaxReplyText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.err_chunks) + " MiB on standard error, exit " + std::to_string(c.status));
        stubs().set_script("apt-get", "i=0\nwhile [ $i -lt 50 ]; do\n  /bin/cat '" + out_chunk.string() +
                                          "'\n  [ $i -ge " + std::to_string(c.err_chunks) + " ] || /bin/cat '" +
                                          err_chunk.string() + "' >&2\n  i=$((i + 1))\ndone\nexit " +
                                          std::to_string(c.status));
        std::string id = call("StartTransaction", std::string("remove")).text();
        auto began = std::chrono::steady_clock::now();
        auto reply = call_async("RemovePackages", id, {"vim"});
        // A stalled pipe never ends.
        auto answer = answer_within(reply, began, kWaitLimit);
        ASSERT_TRUE(answer) << "the daemon stalled";
        if (c.status == 0) {
            EXPECT_TRUE(answer->ok() && answer->boolean()) << *answer;
            EXPECT_EQ(state(id), "completed");
        } else {
            EXPECT_EQ(answer->error_name(), "org.freedesktop.DBus.Error.Failed");
            const std::string& text = answer->error_message();
            EXPECT_EQ(text.size(), c.text_size);
            EXPECT_TRUE(text.starts_with(prefix)) << text.substr(0, 200);
            EXPECT_EQ(text.find_first_not_of('e', prefix.size()), std::string::npos);
            EXPECT_EQ(state(id), "failed");
        }
        EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    }
    EXPECT_TRUE(daemon().running()) << daemon().errors();
}

constexpr std::size_t kMiB = 1 << 20;
const std::string kRemovalFailed = "Package removal failed: System error: apt-get remove failed: ";

// A D-Bus string cannot hold a NUL byte, and sd-bus would end the text at
// the first one: each comes back as U+FFFD, and what follows it stays.
TEST_F(ChildFaults, NulBytesInAChildsOutputDoNotCutTheReply) {
    stubs().set_script("apt-get", "printf 'E: first part\\000second part\\n\\000' >&2\nexit 100");
    std::string id = call("StartTransaction", std::string("remove")).text();
    Reply answer = call("RemovePackages", id, Packages{"vim"});
    EXPECT_EQ(answer.error_name(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(answer.error_message(), kRemovalFailed + "E: first part\uFFFDsecond part\n\uFFFD");
    EXPECT_EQ(state(id), "failed");
}

// A failed step's reply carries as much of the child's standard error as
// the bus takes; its record keeps only the start of that, so failures do
// not add up in the table.
TEST_F(ChildFaults, FailedStepsDoNotAccumulateTheirOutput) {
    stubs().set_script("apt-get", "head -c 100000000 /dev/zero | tr '\\0' e >&2\nexit 1");
    std::size_t after_two = 0;
    for (int i = 1; i <= 8; ++i) {
        std::string id = call("StartTransaction", std::string("remove")).text();
        Reply answer = call("RemovePackages", id, Packages{"vim"});
        EXPECT_EQ(answer.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(answer.error_message().size(), quillond::kMaxReplyText);
        EXPECT_TRUE(answer.error_message().starts_with(kRemovalFailed + "eee")) << answer.error_message().substr(0, 200);
        EXPECT_EQ(state(id), "failed");
        if (i == 2) after_two = memory_bytes(daemon().pid(), "VmRSS");
    }
    const std::size_t after_eight = memory_bytes(daemon().pid(), "VmRSS");
    std::cout << "resident set after 2 failures " << after_two / kMiB << " MiB, after 8 " << after_eight / kMiB
              << " MiB\n";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine (256 MiB by default),
    // so the daemon's resident set does not show what it still holds.
#else
    // Records that kept the reply's text would hold 32 MiB each.
    EXPECT_LT(after_eight, after_two + 40 * kMiB);
#endif
}

// A child that writes far more than a reply can carry: the daemon keeps what
// fits and reads the rest away, so its peak does not follow the child.
TEST_F(ChildFaults, AChildWritingAGigabyteDoesNotRaiseThePeak) {
    const std::string first = "E: the first line\n";
    stubs().set_script("apt-get", "printf '" + first.substr(0, first.size() - 1) +
                                      "\\n' >&2\nhead -c 1000000000 /dev/zero | tr '\\0' e >&2\nexit 100");
    const std::size_t peak_before = memory_bytes(daemon().pid(), "VmHWM");
    std::string id = call("StartTransaction", std::string("remove")).text();
    Reply answer = call("RemovePackages", id, Packages{"vim"});
    EXPECT_EQ(answer.error_name(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(answer.error_message().size(), quillond::kMaxReplyText);
    EXPECT_TRUE(answer.error_message().starts_with(kRemovalFailed + first + "eee"))
        << answer.error_message().substr(0, 200);
    EXPECT_EQ(state(id), "failed");
    const std::size_t raised = memory_bytes(daemon().pid(), "VmHWM") - peak_before;
    std::cout << "peak resident set raised by " << raised / kMiB << " MiB\n";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(raised, 250 * 1000 * 1000u);
#endif
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

}  // namespace
