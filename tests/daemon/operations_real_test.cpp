// The operation methods and GetStatus over the bus, with Debian's real
// ostree on a throwaway sysroot and, only where nothing changes, the real
// apt-get.

#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/process.hpp"
#include "support/bus_fixture.hpp"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string kData = TEST_SOURCE_DIR "/data";

class RealOstreeOverBus : public DaemonTest {
protected:
    bool start_in_setup() const override { return false; }
    void SetUp() override {
        if (::access("/usr/bin/ostree", X_OK) != 0) GTEST_SKIP() << "/usr/bin/ostree is not installed";
        DaemonTest::SetUp();
        auto made = common::run_process("/bin/sh", {kData + "/ostree-sysroot/make-sysroot.sh", dir_.path().string()});
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->succeeded()) << made->stderr_data;
        checksum_ = made->stdout_data.substr(0, made->stdout_data.find('\n'));
        // The wrapper puts the sysroot in place of "/"; no stand-ins on PATH.
        auto options = default_options();
        options.path = kData + "/ostree-wrapper:/usr/bin:/bin";
        options.env.emplace_back("QUILLON_TEST_SYSROOT", sysroot());
        start_daemon(options);
    }

    std::string sysroot() const { return (dir_ / "sysroot").string(); }
    std::string listing() {
        auto run = common::run_process("/usr/bin/ostree", {"admin", "status", "--sysroot", sysroot()});
        EXPECT_TRUE(run && run->succeeded());
        return run ? run->stdout_data : "";
    }

    TempDir dir_;
    std::string checksum_;
};

// This ostree has no "admin rollback" and no "admin rebase", and its admin
// dispatcher drops the end-of-options marker and what follows it, so deploy
// never sees the refspec.
TEST_F(RealOstreeOverBus, OperationsGetTheRealProgramsErrors) {
    const std::string before = listing();
    struct Case {
        std::string member;
        std::optional<std::string> refspec;
        std::string prefix, last_line;
    } cases[] = {
        {"Rollback", std::nullopt, "System rollback failed: System error: ostree admin rollback failed: Usage:\n",
         "\nerror: Unknown \"admin\" subcommand 'rollback'\n"},
        {"Deploy", "testos/next", "Deployment failed: System error: ostree admin deploy failed: Usage:\n",
         "\nerror: REF/REV must be specified\n"},
        {"Deploy", "-x", "Deployment failed: System error: ostree admin deploy failed: Usage:\n",
         "\nerror: REF/REV must be specified\n"},
        {"Rebase", "testos/next", "Rebase failed: System error: ostree admin rebase failed: Usage:\n",
         "\nerror: Unknown \"admin\" subcommand 'rebase'\n"},
    };
    for (const auto& c : cases) {
        std::string id = call("StartTransaction", std::string("deploy")).text();
        auto reply = c.refspec ? call(c.member, id, *c.refspec) : call(c.member, id);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        const std::string& message = reply.error_message();
        EXPECT_TRUE(message.starts_with(c.prefix)) << message;
        EXPECT_TRUE(message.ends_with(c.last_line)) << message;
        EXPECT_EQ(call("GetTransactionStatus", id).text(), "failed");
    }
    EXPECT_EQ(listing(), before);
}

// Real status lines name the OS first ("  testos <checksum>.0"), never the
// word "deployment", so none of them is an entry.
TEST_F(RealOstreeOverBus, Status) {
    ASSERT_TRUE(listing().starts_with("  testos " + checksum_ + ".0\n")) << listing();
    json reply = json::parse(call("GetStatus").text());
    EXPECT_EQ(reply.at("apt"), "needs_update");
    EXPECT_EQ(reply.at("active_transactions"), "0");
    EXPECT_EQ(json::parse(reply.at("ostree").get<std::string>()),
              (json{{"deployment_count", "0"}, {"current_deployment", "none"}, {"ostree_available", "true"}}));
}

class RealAptGetOverBus : public DaemonTest {
protected:
    bool start_in_setup() const override { return false; }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "apt-get remove needs root for its lock";
        if (::access("/usr/bin/apt-get", X_OK) != 0) GTEST_SKIP() << "/usr/bin/apt-get is not installed";
        DaemonTest::SetUp();
        stubs().remove("apt-get");
        auto options = default_options();
        // Other test programs may hold the dpkg lock at the same moment.
        options.env.emplace_back("APT_CONFIG", dir_.write("apt.conf", "DPkg::Lock::Timeout \"120\";\n").string());
        start_daemon(options);
    }

    // Through busctl, whose time limit leaves room for a wait on the lock.
    common::ProcessResult remove_packages(const std::string& id, const std::vector<std::string>& packages) {
        std::vector<std::string> args = {"--timeout=150", "call", kBusName, kObjectPath, kInterface, "RemovePackages",
                                         "sas", id, std::to_string(packages.size())};
        args.insert(args.end(), packages.begin(), packages.end());
        return busctl(args);
    }

    TempDir dir_;
};

TEST_F(RealAptGetOverBus, RemoveNothing) {
    std::string id = call("StartTransaction", std::string("remove")).text();
    auto r = remove_packages(id, {});
    EXPECT_EQ(r.stdout_data, "b true\n") << r.stderr_data;
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "completed");
}

TEST_F(RealAptGetOverBus, RemoveUnknownPackage) {
    std::string id = call("StartTransaction", std::string("remove")).text();
    auto r = remove_packages(id, {"quillon-no-such-package-xyz"});
    EXPECT_FALSE(r.succeeded());
    const std::string& message = r.stderr_data;
    EXPECT_TRUE(message.starts_with("Call failed: Package removal failed: System error: apt-get remove failed: "))
        << message;
    EXPECT_NE(message.find("E: Unable to locate package quillon-no-such-package-xyz"), std::string::npos) << message;
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "failed");
}

}  // namespace
