// What `cmake --install` lays down for the daemon, and the manual pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "daemon/dbus/methods.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(TEST_SOURCE_DIR).parent_path();

// The test's environment with the given entries added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

common::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env = {}) {
    common::ProcessOptions options;
    options.environment = environment_with(extra_env);
    auto result = common::run_process(program, args, options);
    if (!result) {
        ADD_FAILURE() << "cannot run " << program << ": errno " << result.error();
        return {};
    }
    return *result;
}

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

// `text` with the roff escape for a hyphen taken out.
std::string plain(std::string text) {
    for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

bool has_line_starting(const std::string& text, const std::string& start) {
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

TEST(ManualPages, FormatWithoutWarnings) {
    for (std::string page : {"quillond.8", "quillon.8"}) {
        auto r = run("groff", {"-ww", "-z", "-man", (kSource / "man" / page).string()});
        EXPECT_TRUE(r.succeeded()) << page << ": " << r.stderr_data;
        EXPECT_EQ(r.stdout_data + r.stderr_data, "") << page;
    }
}

TEST(ManualPages, ListEveryMethodAndCommand) {
    std::string daemon_page = plain(read_file(kSource / "man" / "quillond.8"));
    for (const auto& method : quillond::dbus::methods())
        EXPECT_TRUE(has_line_starting(daemon_page, ".B " + std::string(method.name) + "(")) << method.name;

    // The commands as `quillon --help` lists them: "  word   description".
    auto help = run(QUILLON_BIN, {"--help"}, {"QUILLON_LOG_LEVEL=off"});
    std::string usage = help.stdout_data;
    std::size_t at = usage.find("\nCommands:\n");
    ASSERT_NE(at, std::string::npos) << usage;
    std::string client_page = plain(read_file(kSource / "man" / "quillon.8"));
    int commands = 0;
    for (at += 11; usage.compare(at, 2, "  ") == 0; at = usage.find('\n', at) + 1) {
        std::string word = usage.substr(at + 2, usage.find(' ', at + 2) - at - 2);
        EXPECT_TRUE(has_line_starting(client_page, ".B " + word + "\n") ||
                    has_line_starting(client_page, ".BI " + word + " "))
            << word;
        ++commands;
    }
    EXPECT_EQ(commands, 24);
}

}  // namespace
