// The daemon object and its constructors, on temporary paths, and what a
// failed step leaves in its table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "daemon/bounded.hpp"
#include "daemon/daemon.hpp"
#include "daemon/dbus/operations.hpp"
#include "support/bus_fixture.hpp"
#include "support/temp_dir.hpp"

using namespace quillond;
using testing_support::Stubs;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// PATH holds only a stub directory for the length of a test.
class Constructors : public ::testing::Test {
protected:
    // The stub ostree is added before PATH is replaced, because building the daemon starts ostree
    // from PATH. The umask is pinned to 022 so that directory modes do not depend on the shell
    // that runs the tests.
    void SetUp() override {
        // With no PATH set, getenv returns null, from which a std::string must not be built;
        // saved_path_ then stays empty.
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        stubs_.add("ostree");
        ::setenv("PATH", stubs_.dir().c_str(), 1);
        // umask hands back the previous mask, so one call both sets and saves it.
        saved_umask_ = ::umask(022);
    }
    // PATH and the umask belong to the whole process, so without this they would leak into later
    // tests.
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::umask(saved_umask_);
    }

    // Starts from the built-in values so that a test states just the two paths the constructors
    // touch.
    DaemonConfig config(std::string sysroot, std::string cache) {
        auto c = DaemonConfig::built_in();
        c.ostree_sysroot = std::move(sysroot);
        c.apt_cache_dir = std::move(cache);
        return c;
    }

    TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this initialiser
    // reads dir_.
    Stubs stubs_{dir_ / "bin"};
    std::string saved_path_;
    mode_t saved_umask_ = 022;
};

// Gives the permission bits without the file type. st starts zeroed, so a failed stat yields mode
// 0, which matches none of the expected modes.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(DaemonConfig, BuiltInValuesAndDebugForm) {
    auto c = DaemonConfig::built_in();
    EXPECT_EQ(c.debug(),
              "DaemonConfig { dbus_name: \"org.cobaltforge.quillon1\", dbus_path: \"/org/cobaltforge/quillon1\", "
              "dbus_interface: \"org.cobaltforge.quillon1\", ostree_sysroot: \"/\", apt_cache_dir: \"/var/cache/apt\", "
              "log_level: \"info\", enable_debug: false }");
    // A quote and a line break in one value, to show that the debug form escapes both and stays on
    // one line.
    c.ostree_sysroot = "/a \"b\"\n";
    c.enable_debug = true;
    EXPECT_NE(c.debug().find("ostree_sysroot: \"/a \\\"b\\\"\\n\""), std::string::npos) << c.debug();
    // The closing brace in the searched text pins this field as the last one.
    EXPECT_NE(c.debug().find("enable_debug: true }"), std::string::npos);
}

TEST_F(Constructors, DaemonHoldsItsMembers) {
    auto d = Daemon::create(config(dir_.path().string(), (dir_ / "cache").string()));
    ASSERT_TRUE(d) << d.error().debug();
    EXPECT_EQ(d->config.ostree_sysroot, dir_.path().string());
    EXPECT_EQ(d->transactions->read()->size(), 0u);
    EXPECT_EQ(d->ostree_manager->read()->sysroot(), dir_.path().string());
    EXPECT_EQ(d->apt_manager->read()->cache_dir(), (dir_ / "cache").string());
    EXPECT_FALSE(d->apt_manager->read()->cache_updated());
    // Construction starts ostree exactly once, as a probe whose sole argument is --version.
    EXPECT_EQ(stubs_.calls("ostree"), (std::vector<std::vector<std::string>>{{"--version"}}));
}

// The check follows symbolic links, so a dangling link counts as missing, as does a path below a
// regular file.
TEST_F(Constructors, SysrootMustBeFound) {
    dir_.write("file", "x");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    struct Case {
        std::string sysroot;
        bool accepted;
    } cases[] = {
        {(dir_ / "missing").string(), false},
        {(dir_ / "dangling").string(), false},
        {(dir_ / "file" / "below").string(), false},
        {(dir_ / "file").string(), true},  // any kind of object will do
        {dir_.path().string(), true},
    };
    for (const auto& c : cases) {
        stubs_.clear_calls("ostree");
        auto cache = dir_ / "cache";
        // An accepted sysroot leads to the cache directory being created. Removing it first keeps
        // the check at the end of the loop independent of the order of the cases.
        fs::remove_all(cache);
        auto d = Daemon::create(config(c.sysroot, cache.string()));
        EXPECT_EQ(bool(d), c.accepted) << c.sysroot;
        if (c.accepted) continue;
        EXPECT_EQ(d.error().debug(), "System(\"Sysroot path does not exist: " + c.sysroot + "\")");
        // Nothing after the failing step runs.
        EXPECT_TRUE(stubs_.calls("ostree").empty());
        EXPECT_FALSE(fs::exists(cache));
    }
}

// The probe asks whether ostree can be started, not how it ends: exit status 1 and death by
// SIGKILL both count as available.
TEST_F(Constructors, OstreeMustBeStartable) {
    stubs_.set_output("ostree", "", "no\n", 1);
    EXPECT_TRUE(OstreeManager::create("/"));
    stubs_.set_script("ostree", "kill -KILL $$");
    EXPECT_TRUE(OstreeManager::create("/"));

    stubs_.remove("ostree");
    auto cache = dir_ / "cache";
    // The sysroot "/" exists, so the first step passes and the failure comes from the probe. The
    // absent cache directory then shows that the probe runs before the cache step.
    auto d = Daemon::create(config("/", cache.string()));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().debug(), "System(\"OSTree is not available on this system\")");
    EXPECT_FALSE(fs::exists(cache));
    // Found on PATH but not executable counts the same.
    dir_.write("bin/ostree", "#!/bin/sh\n");
    EXPECT_EQ(OstreeManager::create("/").error().debug(), "System(\"OSTree is not available on this system\")");
}

TEST_F(Constructors, CacheDirectoryIsCreatedWhenMissing) {
    for (mode_t mask : {mode_t{022}, mode_t{027}}) {
        ::umask(mask);
        // to_string writes the mask in decimal, so 022 gives "m18" and 027 gives "m23": a fresh
        // tree for each mask.
        auto top = dir_ / ("m" + std::to_string(mask));
        auto cache = top / "var" / "cache" / "apt";
        auto apt = AptManager::create(cache.string());
        ASSERT_TRUE(apt) << apt.error().debug();
        // Walks up from the leaf through apt, cache, var and the mask's own directory, and stops
        // before dir_, which existed already. Each must have mode 0755 under mask 022 and 0750
        // under 027.
        for (auto p = cache; p != dir_.path(); p = p.parent_path())
            EXPECT_EQ(mode_of(p), 0777 & ~mask) << p;
    }
    // Trailing slashes and an existing directory.
    EXPECT_TRUE(AptManager::create((dir_ / "slash" / "x/").string()));
    EXPECT_TRUE(fs::is_directory(dir_ / "slash" / "x"));
    EXPECT_TRUE(AptManager::create(dir_.path().string()));
}

// What already sits at the path decides the outcome: mkdir does not follow a dangling link and
// reports that the name exists, while a path below a regular file fails as not a directory.
TEST_F(Constructors, CacheDirectoryThatIsSomethingElse) {
    dir_.write("file", "x");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    // A regular file is accepted as it is.
    auto file = AptManager::create((dir_ / "file").string());
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "file"));
    struct Case {
        std::string path, error;
    } cases[] = {
        {(dir_ / "dangling").string(), "Failed to create cache directory: File exists (os error 17)"},
        {(dir_ / "file" / "cache").string(), "Failed to create cache directory: Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // Going through Daemon::create shows that the cache step's error reaches the caller with
        // no further wrapping.
        auto d = Daemon::create(config("/", c.path));
        ASSERT_FALSE(d) << c.path;
        EXPECT_EQ(d.error().debug(), "System(\"" + c.error + "\")");
    }
    // The failed attempt must not have created the link's target.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// The reply carries the child's standard error; the record keeps at most
// its first 4 KiB, cut at a character boundary.
TEST_F(Constructors, AFailedStepRecordsTheStartOfItsReply) {
    // These 61 bytes count towards the limit, so 4096 - 61 = 4035 bytes of standard error fit. In
    // the last case 4034 letters bring the text to 4095 bytes; the two-byte character would end at
    // 4097, so it is dropped whole.
    const std::string prefix = "Package removal failed: System error: apt-get remove failed: ";
    // Added after the cut and not counted in the limit, so a shortened record may be slightly
    // longer than kRecordedBytes.
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string what, err, recorded;
    } cases[] = {
        {"short", "E: boom\n", prefix + "E: boom\n"},
        {"exactly 4 KiB", std::string(kRecordedBytes - prefix.size(), 'e'),
         prefix + std::string(kRecordedBytes - prefix.size(), 'e')},
        {"10 000 bytes", std::string(10000, 'e'), prefix + std::string(kRecordedBytes - prefix.size(), 'e') + ellipsis},
        {"a character across 4 KiB", std::string(kRecordedBytes - prefix.size() - 1, 'e') + "\u00e9 more",
         prefix + std::string(kRecordedBytes - prefix.size() - 1, 'e') + ellipsis},
    };
    stubs_.add("apt-get");
    auto d = Daemon::create(config(dir_.path().string(), (dir_ / "cache").string()));
    ASSERT_TRUE(d) << d.error().debug();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stubs_.set_output("apt-get", "", c.err, 1);
        // Each case needs its own transaction, since a failed one cannot be started again. The
        // operations are called directly here, with no bus between.
        auto id = dbus::start_transaction_call(*d->transactions, "remove");
        ASSERT_TRUE(id);
        auto reply = dbus::remove_packages(*d, *id, {"vim"});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, prefix + c.err);
        // record points into the table, so this handle has to stay in scope until the last check
        // on it.
        auto table = d->transactions->read();
        const TransactionRecord* record = table->find(*id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->state, TransactionState::Failed);
        ASSERT_TRUE(record->result);
        EXPECT_EQ(record->result->message, c.recorded);
        EXPECT_FALSE(record->result->success);
    }
}

}  // namespace
