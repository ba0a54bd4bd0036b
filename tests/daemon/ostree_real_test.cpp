// The OSTree operations against Debian's real ostree, on a throwaway sysroot
// that a wrapper first on PATH puts in place of "/".

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_stub.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "daemon/log.hpp"
#include "daemon/ostree/ostree_manager.hpp"

namespace {

using backend_stub::ScopedEnv;
using quillond::OstreeManager;

const std::string kData = TEST_SOURCE_DIR "/data";

class RealOstree : public testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/ostree", X_OK) != 0) GTEST_SKIP() << "/usr/bin/ostree is not installed";
        quillond::log::install();
        auto made = common::run_process("/bin/sh", {kData + "/ostree-sysroot/make-sysroot.sh", dir_.path().string()});
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->succeeded()) << made->stderr_data;
        checksum_ = made->stdout_data.substr(0, made->stdout_data.find('\n'));
        ASSERT_EQ(checksum_.size(), 64u);

        sysroot_.emplace("QUILLON_TEST_SYSROOT", (dir_ / "sysroot").string());
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", kData + "/ostree-wrapper:" + (path ? path : "/usr/bin:/bin"));
        auto manager = OstreeManager::create("/");
        ASSERT_TRUE(manager) << manager.error().display();
        manager_.emplace(std::move(*manager));
    }

    // What the real program lists for the sysroot, asked directly.
    std::string real_status() {
        auto run = common::run_process("ostree", {"admin", "status", "--sysroot", "/"});
        EXPECT_TRUE(run && run->succeeded());
        return run ? run->stdout_data : "";
    }

    // The lines of the real listing that name a deployment.
    std::vector<std::string> deployment_lines() {
        std::vector<std::string> lines;
        std::string listed = real_status();
        for (auto line : common::split_lines(listed))
            if (line.substr(1).starts_with(" testos ")) lines.emplace_back(line);
        return lines;
    }

    testing_support::TempDir dir_;
    ScopedEnv no_color_{"NO_COLOR", "1"};
    std::optional<ScopedEnv> sysroot_;
    std::optional<ScopedEnv> path_;
    std::optional<OstreeManager> manager_;
    std::string checksum_;
};

// Real status lines name the OS first ("  testos <checksum>.0"), never the
// word "deployment", so none of them is an entry.
TEST_F(RealOstree, StatusListsNoEntry) {
    EXPECT_EQ(deployment_lines(), std::vector<std::string>{"  testos " + checksum_ + ".0"});
    auto deployments = manager_->get_deployments();
    ASSERT_TRUE(deployments) << deployments.error().display();
    EXPECT_TRUE(deployments->empty());

    auto status = manager_->get_status();
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(nlohmann::json::parse(*status),
              (nlohmann::json{{"deployment_count", "0"}, {"current_deployment", "none"}, {"ostree_available", "true"}}));
    auto current = manager_->get_current_deployment();
    ASSERT_FALSE(current);
    EXPECT_EQ(current.error().message(), "No current deployment found");
}

// This ostree has no "admin rollback" and no "admin rebase".
TEST_F(RealOstree, RollbackAndRebaseAreUnknownCommands) {
    auto rolled = manager_->rollback();
    ASSERT_FALSE(rolled);
    EXPECT_TRUE(rolled.error().message().starts_with("ostree admin rollback failed: Usage:\n")) << rolled.error().message();
    EXPECT_TRUE(rolled.error().message().ends_with("\nerror: Unknown \"admin\" subcommand 'rollback'\n"))
        << rolled.error().message();

    for (const std::string refspec : {"testos/next", "nosuch/ref"}) {
        auto rebased = manager_->rebase(refspec);
        ASSERT_FALSE(rebased);
        EXPECT_TRUE(rebased.error().message().starts_with("ostree admin rebase failed: Usage:\n"));
        EXPECT_TRUE(rebased.error().message().ends_with("\nerror: Unknown \"admin\" subcommand 'rebase'\n"))
            << rebased.error().message();
    }
    EXPECT_EQ(deployment_lines(), std::vector<std::string>{"  testos " + checksum_ + ".0"});
}

// ostree's admin dispatcher drops the end-of-options marker and everything
// after it, so deploy never sees a refspec, known or not.
TEST_F(RealOstree, DeployLosesTheRefspecAfterTheMarker) {
    for (const std::string refspec : {"testos/next", "testos/stable", "nosuch/ref", "-x"}) {
        auto deployed = manager_->deploy(refspec);
        ASSERT_FALSE(deployed) << refspec;
        const std::string& message = deployed.error().message();
        EXPECT_TRUE(message.starts_with("ostree admin deploy failed: Usage:\n")) << message;
        EXPECT_TRUE(message.ends_with("\nerror: REF/REV must be specified\n")) << message;
    }
    EXPECT_EQ(deployment_lines(), std::vector<std::string>{"  testos " + checksum_ + ".0"});
}

TEST_F(RealOstree, MissingSysroot) {
    ScopedEnv gone("QUILLON_TEST_SYSROOT", (dir_ / "gone").string());
    auto deployments = manager_->get_deployments();
    ASSERT_FALSE(deployments);
    EXPECT_EQ(deployments.error().message(),
              "ostree admin status failed: error: opendir(" + (dir_ / "gone").string() + "): No such file or directory\n");
}

}  // namespace
