// StartTransaction and GetTransactionStatus on a private bus.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

using TransactionMethods = DaemonTest;

TEST_F(TransactionMethods, EachWordGivesAFreshPendingId) {
    auto before = log();
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (std::string word : {"install", "remove", "upgrade", "rollback", "deploy", "rebase", "install"}) {
        std::string id = call("StartTransaction", word).text();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 7u);
    // Through busctl as well.
    auto r = busctl({"call", kBusName, kObjectPath, kInterface, "StartTransaction", "s", "deploy"});
    EXPECT_TRUE(std::regex_match(r.stdout_data, std::regex("s \"[-0-9a-f]{36}\"\n"))) << r.stdout_data << r.stderr_data;
    // Neither method logs.
    EXPECT_EQ(log(), before);
}

TEST_F(TransactionMethods, UnknownWords) {
    for (std::string word : {"Install", "install ", "", " rebase", "upgrade\n", "caf\xc3\xa9"}) {
        auto reply = call("StartTransaction", word);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(reply.error_message(),
                  "Invalid transaction type: Configuration error: Unknown transaction type: " + word);
    }
}

TEST_F(TransactionMethods, StatusOfIdsTheTableDoesNotHold) {
    std::string id = call("StartTransaction", std::string("install")).text();
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string missing : {std::string("nope"), std::string(""), upper}) {
        auto reply = call("GetTransactionStatus", missing);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(reply.error_message(), "Transaction error: Transaction error: Transaction " + missing + " not found");
    }
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
}

}  // namespace
