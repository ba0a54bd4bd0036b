// StartTransaction and GetTransactionStatus on a private bus.

#include <gtest/gtest.h>

#include <set>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

using TransactionMethods = DaemonTest;

TEST_F(TransactionMethods, EachWordGivesAFreshPendingId) {
    auto before = log();
    std::set<std::string> ids;
    // "install" appears twice: seven distinct ids at the end show that the same word does not give
    // the same id again.
    for (std::string word : {"install", "remove", "upgrade", "rollback", "deploy", "rebase", "install"}) {
        std::string id = call("StartTransaction", word).text();
        EXPECT_TRUE(is_v4_uuid(id)) << id;
        EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 7u);
    // Through busctl as well.
    auto r = busctl({"call", kBusName, kObjectPath, kInterface, "StartTransaction", "s", "deploy"});
    std::string_view out = r.stdout_data;
    // The output is s, blank, quote, then the id, then quote and line feed. That is 3 characters
    // before and 2 after, so a 36-character id comes from 41. Both ends are tested before the cut.
    EXPECT_TRUE(out.starts_with("s \"") && out.ends_with("\"\n") && is_v4_uuid(out.substr(3, out.size() - 5)))
        << r.stdout_data << r.stderr_data;
    // Neither method logs.
    EXPECT_EQ(log(), before);
}

TEST_F(TransactionMethods, UnknownWords) {
    // Near misses in case, blanks and line ends, and text outside ASCII. The words are neither
    // trimmed nor folded, and the error repeats each one unchanged.
    for (std::string word : {"Install", "install ", "", " rebase", "upgrade\n", "caf\xc3\xa9"}) {
        auto reply = call("StartTransaction", word);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(reply.error_message(),
                  "Invalid transaction type: Configuration error: Unknown transaction type: " + word);
    }
}

TEST_F(TransactionMethods, StatusOfIdsTheTableDoesNotHold) {
    std::string id = call("StartTransaction", std::string("install")).text();
    // The same id in capitals. Ids are compared as exact text, so it is as unknown as "nope".
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string missing : {std::string("nope"), std::string(""), upper}) {
        auto reply = call("GetTransactionStatus", missing);
        EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
        // Text that is no id at all gets the same answer as an absent one. The prefix really
        // appears twice in the message.
        EXPECT_EQ(reply.error_message(), "Transaction error: Transaction error: Transaction " + missing + " not found");
    }
    // The failed lookups have not touched the record.
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
}

}  // namespace
