// Removal through Debian's real apt-get, only in calls that change nothing.

#include <unistd.h>

#include <gtest/gtest.h>

#include "backend_stub.hpp"
#include "daemon/apt/apt_manager.hpp"
#include "daemon/log.hpp"
#include "support/capture.hpp"

namespace {

using backend_stub::ScopedEnv;
using quillond::AptManager;

// Skips unless the process is root and apt-get is executable. When SetUp skips or hits a fatal
// assertion, gtest does not run the test body, so the tests can dereference manager_ without
// checking it.
class RealAptGet : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "apt-get remove needs root for its lock";
        if (::access("/usr/bin/apt-get", X_OK) != 0) GTEST_SKIP() << "/usr/bin/apt-get is not installed";
        quillond::log::install();
        // Other test programs may hold the dpkg lock at the same moment; wait
        // for it instead of failing.
        config_.emplace("APT_CONFIG", dir_.write("apt.conf", "DPkg::Lock::Timeout \"120\";\n").string());
        auto manager = AptManager::create((dir_ / "cache").string());
        ASSERT_TRUE(manager) << manager.error().display();
        manager_.emplace(std::move(*manager));
    }

    testing_support::TempDir dir_;
    ScopedEnv no_color_{"NO_COLOR", "1"};
    // Optional because its value is the path of a file that SetUp writes only after the skip
    // checks. Members are destroyed in reverse order, so the manager goes first and the
    // environment is restored after it.
    std::optional<ScopedEnv> config_;
    std::optional<AptManager> manager_;
};

TEST_F(RealAptGet, RemoveNothing) {
    quillond::Result<void> removed;
    std::string out = testing_support::capture_stdout([&] { removed = manager_->remove_packages({}); });
    ASSERT_TRUE(removed) << removed.error().display();
    // The comparison is exact: anything else on stdout would come back as an extra "unexpected
    // line: " entry and fail the test.
    EXPECT_EQ(backend_stub::log_events(out), (std::vector<std::string>{
                                                 "quillon::daemon::apt: Removing packages: []",
                                                 "quillon::daemon::apt: Packages removed successfully",
                                             }));
}

TEST_F(RealAptGet, RemoveUnknownPackage) {
    auto removed = manager_->remove_packages({"quillon-no-such-package-xyz"});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().category(), quillond::DaemonError::Category::System);
    const std::string& message = removed.error().message();
    EXPECT_TRUE(message.starts_with("apt-get remove failed: ")) << message;
    // The newline in the searched text requires apt-get's line to be kept up to its end.
    EXPECT_NE(message.find("E: Unable to locate package quillon-no-such-package-xyz\n"), std::string::npos) << message;
}

}  // namespace
