// What `cmake --install` lays down for the daemon.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/process.hpp"
#include "support/temp_dir.hpp"

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Packaging, InstalledLayout) {
    TempDir prefix;
    fs::path build = fs::path(TEST_BINARY_DIR).parent_path();
    auto r = common::run_process("cmake", {"--install", build.string(), "--prefix", prefix.path().string()});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->succeeded()) << r->stdout_data << r->stderr_data;

    fs::path daemon = prefix / "sbin" / "quillond";
    ASSERT_TRUE(fs::is_regular_file(daemon));
    EXPECT_NE(fs::status(daemon).permissions() & fs::perms::owner_exec, fs::perms::none);

    fs::path data = fs::path(TEST_SOURCE_DIR) / ".." / "data";
    std::string unit = read_file(prefix / "lib" / "systemd" / "system" / "quillond.service");
    EXPECT_EQ(unit, read_file(data / "quillond.service"));
    for (std::string line : {"\nType=dbus\n", "\nBusName=org.cobaltforge.quillon1\n", "\nExecStart=/usr/sbin/quillond\n",
                             "\nRestart=on-failure\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;

    std::string policy = read_file(prefix / "share" / "dbus-1" / "system.d" / "org.cobaltforge.quillon1.conf");
    EXPECT_FALSE(policy.empty());
    EXPECT_EQ(policy, read_file(data / "org.cobaltforge.quillon1.conf"));
}
