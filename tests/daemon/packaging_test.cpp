// What `cmake --install` lays down, always into a temporary DESTDIR, and the
// manual pages it installs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "daemon/dbus/methods.hpp"
#include "support/temp_dir.hpp"

// Installs the build tree with `cmake --install` into a temporary DESTDIR, once per prefix, and
// compares the files, the manifest, the unit, the activation file, the policy and the manual pages
// with what is expected. Two further tests run groff over the pages and hold them against the
// program itself: the introspection XML and `quillon --help` supply the names the pages must list.
// Outside programs run through one helper that passes on the test's environment, read from
// environ, which POSIX leaves to the program to declare. The install needs a finished build and
// rewrites install_manifest.txt in the build directory, so two runs must not share one.
extern char** environ;

using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Both roots are taken as the parent of a tests directory. A trailing slash in the macro would
// break this, since parent_path() would then strip just the slash.
const fs::path kSource = fs::path(TEST_SOURCE_DIR).parent_path();
const fs::path kBuild = fs::path(TEST_BINARY_DIR).parent_path();

// The test's environment with the given entries added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    // The list has no count; a null pointer ends it.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A program that cannot be started is recorded as a test failure and yields a default result, so
// the caller carries on. A program that runs and exits with an error is not a failure here:
// callers look at succeeded() or the output themselves.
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

// The value of every "key=value" line, in order.
std::vector<std::string> values(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // The '=' belongs to the match, so "Exec" does not pick up "ExecStart=". The value is all
        // that follows the first '=', so "Environment=NO_COLOR=1" gives "NO_COLOR=1".
        if (line.starts_with(key + "=")) out.push_back(line.substr(key.size() + 1));
        at = end + 1;
    }
    return out;
}

// Paths come back as they would look with root mounted at "/": root/usr/bin/quillon becomes
// "/usr/bin/quillon". Directories are left out, and the set makes the order of the walk
// irrelevant.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) out.insert("/" + entry.path().lexically_relative(root).string());
    return out;
}

bool executable(const fs::path& file) {
    return fs::is_regular_file(file) && (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Whatever `systemd-analyze verify` reports about the unit, with its
// ExecStart pointed into the install root (it wants the binary to exist)
// and man looking for the installed pages there.
std::string systemd_analyze_verify(const std::string& unit, const fs::path& root, const std::string& prefix) {
    TempDir dir;
    // Throws, and so fails the test, when the unit has no ExecStart line.
    std::string daemon = values(unit, "ExecStart").at(0);
    std::string copy = unit;
    // The 12 counts the two newlines and the ten characters of "ExecStart=". For
    // "/usr/sbin/quillond", 18 characters, 30 are replaced. The newlines tie the match to a whole
    // line; if there is no such line, replace() throws.
    copy.replace(copy.find("\nExecStart=" + daemon + "\n"), daemon.size() + 12,
                 "\nExecStart=" + (root.string() + daemon) + "\n");
    // systemd-analyze tells the unit type from the file name, so the copy must end in ".service".
    fs::path file = dir.write("quillond.service", copy);
    auto r = run("systemd-analyze", {"verify", file.string()}, {"MANPATH=" + root.string() + prefix + "/share/man"});
    std::string report = r.stdout_data + r.stderr_data;
    // The caller takes an empty report as success, so a silent failure needs some text.
    if (!r.succeeded() && report.empty()) report = "failed without a word";
    return report;
}

TEST(Packaging, InstallsUnderEitherPrefix) {
    // Tells whether the program can be started, not what it answers. Without it the other checks
    // still run.
    bool analyze = common::run_process("systemd-analyze", {"--version"}).has_value();
    for (std::string prefix : {"/usr", "/usr/local"}) {
        SCOPED_TRACE("prefix " + prefix);
        TempDir root;
        // A manifest left by an earlier install must not pass for the one written now.
        fs::remove(kBuild / "install_manifest.txt");
        auto r = run("cmake", {"--install", kBuild.string(), "--prefix", prefix}, {"DESTDIR=" + root.path().string()});
        ASSERT_TRUE(r.succeeded()) << r.stdout_data << r.stderr_data;

        // systemd reads units below either prefix; the system bus reads
        // policies only from its own directory, whatever the prefix.
        const std::string daemon = prefix + "/sbin/quillond";
        const std::string unit_file = prefix + "/lib/systemd/system/quillond.service";
        const std::string activation_file = prefix + "/share/dbus-1/system-services/org.cobaltforge.quillon1.service";
        const std::string policy_file = "/usr/share/dbus-1/system.d/org.cobaltforge.quillon1.conf";
        // The whole layout, so an extra file fails the comparison as well as a missing one.
        const std::set<std::string> layout = {daemon,
                                              prefix + "/bin/quillon",
                                              unit_file,
                                              activation_file,
                                              policy_file,
                                              prefix + "/share/man/man8/quillond.8",
                                              prefix + "/share/man/man8/quillon.8"};
        EXPECT_EQ(files_below(root.path()), layout);
        // The manifest is what an uninstall removes.
        std::string manifest = read_file(kBuild / "install_manifest.txt");
        std::set<std::string> listed;
        // min() turns npos into the end of the text for a last line without a newline. After a
        // final newline the loop stops, so no empty name gets in. The listed paths carry no
        // DESTDIR.
        for (std::size_t at = 0, end; at < manifest.size(); at = end + 1) {
            end = std::min(manifest.find('\n', at), manifest.size());
            listed.insert(manifest.substr(at, end - at));
        }
        EXPECT_EQ(listed, layout);
        // The leading slash has to go: joining an absolute path to a fs::path discards the left
        // side, and the check would look at the real system.
        EXPECT_TRUE(executable(root / daemon.substr(1)));
        EXPECT_TRUE(executable(root / (prefix.substr(1) + "/bin/quillon")));

        // Both name the daemon where this install put it.
        std::string unit = read_file(root / unit_file.substr(1));
        std::string activation = read_file(root / activation_file.substr(1));
        EXPECT_EQ(values(unit, "ExecStart"), std::vector<std::string>{daemon});
        EXPECT_EQ(values(activation, "Exec"), std::vector<std::string>{daemon});
        // A cmake placeholder of the form @NAME@ that was not filled in would leave an '@' behind.
        EXPECT_EQ(unit.find('@'), std::string::npos) << unit;
        EXPECT_EQ(activation.find('@'), std::string::npos) << activation;

        struct Setting {
            std::string key, value;
        } unit_settings[] = {
            {"Type", "dbus"},
            {"BusName", "org.cobaltforge.quillon1"},
            {"Restart", "on-failure"},
            // A stop or restart must not kill the apt-get or dpkg of a running step.
            {"KillMode", "process"},
            {"Environment", "NO_COLOR=1 DEBIAN_FRONTEND=noninteractive"},
            {"Documentation", "man:quillond(8)"},
            {"WantedBy", "multi-user.target"},
            {"Alias", "dbus-org.cobaltforge.quillon1.service"},
        };
        // Comparing with a list of one also demands that the key occurs once; a repeated setting
        // fails.
        for (const auto& s : unit_settings)
            EXPECT_EQ(values(unit, s.key), std::vector<std::string>{s.value}) << s.key;
        EXPECT_TRUE(activation.starts_with("[D-BUS Service]\n")) << activation;
        EXPECT_EQ(values(activation, "Name"), std::vector<std::string>{"org.cobaltforge.quillon1"});
        EXPECT_EQ(values(activation, "User"), std::vector<std::string>{"root"});
        // The bus asks systemd for this name, which exists once the unit is enabled.
        EXPECT_EQ(values(activation, "SystemdService"), values(unit, "Alias"));

        // The policy and the pages are installed unchanged, unlike the unit and the activation
        // file, which depend on the prefix.
        EXPECT_EQ(read_file(root / policy_file.substr(1)), read_file(kSource / "data" / "org.cobaltforge.quillon1.conf"));
        for (std::string page : {"quillond.8", "quillon.8"})
            EXPECT_EQ(read_file(root / (prefix.substr(1) + "/share/man/man8/" + page)), read_file(kSource / "man" / page));

        if (analyze) {
            EXPECT_EQ(systemd_analyze_verify(unit, root.path(), prefix), "");
        }
    }
    // Skipping comes last so that the checks above have run; a failure among them still outranks
    // the skip.
    if (!analyze) GTEST_SKIP() << "systemd-analyze not found: the unit was not verified";
}

// `text` with the roff escape for a hyphen taken out.
std::string plain(std::string text) {
    // Erases the backslash alone, so "apt\-get" becomes "apt-get". The search resumes at the
    // hyphen that stays.
    for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The first line has no newline before it and needs its own test.
bool has_line_starting(const std::string& text, const std::string& start) {
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

// With -z groff prints no formatted page, so whatever it does print is a complaint. The output is
// compared as well as the exit status, because warnings alone need not make groff fail.
TEST(ManualPages, FormatWithoutWarnings) {
    for (std::string page : {"quillond.8", "quillon.8"}) {
        auto r = run("groff", {"-ww", "-z", "-man", (kSource / "man" / page).string()});
        EXPECT_TRUE(r.succeeded()) << page << ": " << r.stderr_data;
        EXPECT_EQ(r.stdout_data + r.stderr_data, "") << page;
    }
}

// The interface's methods, as its introspection element names them.
std::vector<std::string> interface_methods() {
    std::string element;
    quillond::dbus::write_introspection_xml(element, 0);
    std::vector<std::string> names;
    const std::string open = "<method name=\"";
    // Steps past the opening text to the name, reads up to the closing quote, and searches on from
    // the name.
    for (std::size_t at = element.find(open); at != std::string::npos; at = element.find(open, at)) {
        at += open.size();
        names.push_back(element.substr(at, element.find('"', at) - at));
    }
    return names;
}

TEST(ManualPages, ListEveryMethodAndCommand) {
    std::string daemon_page = plain(read_file(kSource / "man" / "quillond.8"));
    std::vector<std::string> methods = interface_methods();
    for (const std::string& method : methods) {
        EXPECT_NE(quillond::dbus::find_method(method), nullptr) << method;
        // The "(" makes the match cover the whole name, so a longer name with the same beginning
        // does not count.
        EXPECT_TRUE(has_line_starting(daemon_page, ".B " + method + "(")) << method;
    }
    // A fixed number also catches an empty list, for which the loop above would pass unnoticed.
    // Adding a method means changing it.
    EXPECT_EQ(methods.size(), 12u);

    // The commands as `quillon --help` lists them: "  word   description".
    auto help = run(QUILLON_BIN, {"--help"}, {"QUILLON_LOG_LEVEL=off"});
    std::string usage = help.stdout_data;
    std::size_t at = usage.find("\nCommands:\n");
    ASSERT_NE(at, std::string::npos) << usage;
    std::string client_page = plain(read_file(kSource / "man" / "quillon.8"));
    int commands = 0;
    // Eleven is the length of "\nCommands:\n", so the loop starts on the first command. It ends at
    // the first line that is not indented by two blanks.
    for (at += 11; usage.compare(at, 2, "  ") == 0; at = usage.find('\n', at) + 1) {
        std::string word = usage.substr(at + 2, usage.find(' ', at + 2) - at - 2);
        // The page has ".B word" for a command without arguments and ".BI word ..." for one with
        // them. The newline or blank after the word rules out longer commands.
        EXPECT_TRUE(has_line_starting(client_page, ".B " + word + "\n") ||
                    has_line_starting(client_page, ".BI " + word + " "))
            << word;
        ++commands;
    }
    EXPECT_EQ(commands, 24);
}

}  // namespace
