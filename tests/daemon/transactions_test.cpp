/*
 * Exercises transaction ids, type words, the table of records and its keyed hash inside the test
 * process, without a bus. Ids are made from an injected random source, so tests can fix their
 * bytes or make the source fail. Records go from pending to running and then to completed or
 * failed, and the tests check after each step which changes are refused and how the count of
 * active ones follows. The method functions lock the table themselves, so the fixture also
 * verifies that no path returns with the lock held.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "daemon/dbus/transactions.hpp"
#include "support/bus_fixture.hpp"
#include "support/temp_dir.hpp"

using namespace quillond;

namespace {

// A random source fills the whole buffer and returns 0, or returns an errno value on failure.
RandomSource fixed(unsigned char byte) {
    return [byte](std::span<unsigned char> buffer) {
        std::memset(buffer.data(), byte, buffer.size());
        return 0;
    };
}

// Byte i becomes i times 17: 0x00, 0x11, up to 0xff for i = 15. Each byte shows its own position,
// so a swapped or dropped one is visible in the text.
RandomSource counting() {
    return [](std::span<unsigned char> buffer) {
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 17);
        return 0;
    };
}

// The high half of byte 6 becomes 4 and the top two bits of byte 8 become 10; the rest stays
// random. From 0xff these bytes turn into 0x4f and 0xbf, from 0x00 into 0x40 and 0x80. In the
// counting case 0x66 becomes 0x46, while 0x88 already has the right bits.
TEST(TransactionId, VersionFourBitsAndLowerCaseText) {
    struct Case {
        RandomSource random;
        std::string text;
    } cases[] = {
        {fixed(0x00), "00000000-0000-4000-8000-000000000000"},
        {fixed(0xff), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {counting(), "00112233-4455-4677-8899-aabbccddeeff"},
    };
    for (const auto& c : cases) {
        auto id = make_transaction_id(c.random);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->text(), c.text);
    }
    // The source's errno value is passed on unchanged as the error.
    EXPECT_EQ(make_transaction_id([](std::span<unsigned char>) { return EIO; }).error(), EIO);
}

TEST(TransactionId, OnlyTheExactTextFormParses) {
    const std::string text = "0123abcd-4567-4def-89ab-cdef01234567";
    auto id = TransactionId::from_text(text);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), text);
    EXPECT_EQ(id->bytes()[0], 0x01);
    EXPECT_EQ(id->bytes()[15], 0x67);
    // One defect each: capitals, one digit short, one too many, a digit for a dash, a dash moved,
    // a letter past f, a NUL, all dashes, nothing. The explicit length 36 keeps the NUL in the
    // string, so that case has the right size and must fail on its content.
    for (std::string other : {std::string("0123ABCD-4567-4def-89ab-cdef01234567"),
                              std::string("0123abcd-4567-4def-89ab-cdef0123456"),
                              std::string("0123abcd-4567-4def-89ab-cdef012345678"),
                              std::string("0123abcd44567-4def-89ab-cdef01234567"),
                              std::string("0123abc-d4567-4def-89ab-cdef01234567"),
                              std::string("0123abcg-4567-4def-89ab-cdef01234567"),
                              std::string("0123abcd-4567-4def-89ab-cdef0123456\0", 36),
                              std::string(36, '-'), std::string()})
        EXPECT_FALSE(TransactionId::from_text(other)) << other;
}

TEST(TransactionId, FromTheSystemSourceTheyDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = make_transaction_id(system_random);
        ASSERT_TRUE(id);
        EXPECT_TRUE(testing_support::is_v4_uuid(id->text())) << id->text();
        seen.emplace(id->text());
    }
    // 122 of the 128 bits are random, so a repeat among a hundred ids would mean a broken source,
    // not bad luck.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(TransactionType, ExactWordsOnly) {
    EXPECT_EQ(parse_transaction_type("install"), TransactionType::Install);
    EXPECT_EQ(parse_transaction_type("remove"), TransactionType::Remove);
    EXPECT_EQ(parse_transaction_type("upgrade"), TransactionType::Upgrade);
    EXPECT_EQ(parse_transaction_type("rollback"), TransactionType::Rollback);
    EXPECT_EQ(parse_transaction_type("deploy"), TransactionType::Deploy);
    EXPECT_EQ(parse_transaction_type("rebase"), TransactionType::Rebase);
    using namespace std::string_view_literals;
    // The sv suffix keeps the trailing NUL, giving a word of 8 characters. As a plain C string it
    // would end at the NUL and match "install".
    for (std::string_view word : {"Install"sv, "install "sv, " install"sv, ""sv, "installs"sv, "install\0"sv})
        EXPECT_FALSE(parse_transaction_type(word)) << word;
}

// Gives each test an empty table behind its lock. Calls that take the lock go through table;
// direct looks at the contents go through raw().
class Table : public ::testing::Test {
protected:
    // Shared with the lock probe: a probe still waiting on a lock that was
    // never released keeps the table alive after the test.
    std::shared_ptr<Locked<TransactionTable>> shared = std::make_shared<Locked<TransactionTable>>(TransactionTable{});
    Locked<TransactionTable>& table = *shared;

    // On failure the test is marked failed and goes on with an empty id, which names no record.
    std::string start(std::string_view type = "install") {
        auto id = dbus::start_transaction_call(table, type);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or("");
    }
    // The table itself, for checks between calls; only while nobody holds
    // its lock.
    TransactionTable& raw() {
        // Checked first because write() would otherwise block for good and hang the test instead
        // of failing it.
        if (!unlocked()) throw std::logic_error("the transaction table is still locked");
        // The writer is a temporary and gives the lock back on return, so the reference is used
        // unlocked. That is what lets a test keep it while calling functions that lock the table,
        // and it holds up because no other thread changes the table.
        return *table.write();
    }
    const TransactionRecord& record(const std::string& id) {
        // as_const selects the read-only lookup, so a check cannot alter the record it looks at.
        const TransactionRecord* r = std::as_const(raw()).find(id);
        EXPECT_NE(r, nullptr);
        return *r;
    }
    // Whether a writer can take the lock, so that no reader or writer holds
    // it. Tried on another thread, since this one may be the holder and the
    // lock is not recursive.
    bool unlocked() {
        // Held by shared pointer and copied into the thread, since a probe that is stuck outlives
        // this function and its locals.
        auto released = std::make_shared<std::promise<void>>();
        std::future<void> done = released->get_future();
        std::thread probe([lock = shared, released] {
            { auto writer = lock->write(); }
            // Signalled after the inner block has released the writer, so a ready future also
            // means that the probe no longer holds the lock.
            released->set_value();
        });
        bool free = done.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
        if (free) {
            probe.join();
        } else {
            // Joining would wait for the stuck lock, and destroying a thread that is still
            // joinable ends the program, so the probe is let go.
            probe.detach();
        }
        return free;
    }
};

TEST_F(Table, StartTransactionMakesAPendingRecord) {
    // Taken before the call; together with the time read afterwards it brackets created_at without
    // a fixed tolerance.
    auto before = std::chrono::system_clock::now();
    std::string id = start("rollback");
    const TransactionRecord& r = record(id);
    EXPECT_EQ(r.id.text(), id);
    EXPECT_EQ(r.state, TransactionState::Pending);
    EXPECT_EQ(r.transaction_type, TransactionType::Rollback);
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.metadata.empty());
    EXPECT_EQ(r.progress, 0.0);
    ASSERT_TRUE(r.created_at);
    EXPECT_GE(*r.created_at, before);
    EXPECT_LE(*r.created_at, std::chrono::system_clock::now());
    // Both times stay empty until the matching transition sets them.
    EXPECT_FALSE(r.started_at);
    EXPECT_FALSE(r.completed_at);
    EXPECT_EQ(dbus::get_transaction_status_call(table, id), "pending");
    EXPECT_EQ(raw().size(), 1u);
    EXPECT_EQ(raw().active_count(), 1u);
    EXPECT_TRUE(unlocked());
}

TEST_F(Table, UnknownTypeWordsAddNothing) {
    // The word is parsed before anything is inserted, so a refused word leaves the size at 0.
    for (std::string word : {"Install", "install ", "", "INSTALL", "rebase\n"}) {
        auto r = dbus::start_transaction_call(table, word);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), dbus::failed("Invalid transaction type: Configuration error: Unknown transaction type: " + word));
        EXPECT_TRUE(unlocked());
    }
    EXPECT_EQ(raw().size(), 0u);
}

TEST_F(Table, FailingRandomSourceAddsNothingAndReleasesTheLock) {
    // Simulates a system without the random call. ENOSYS is 38 on Linux, which gives the number
    // and text expected below.
    auto r = dbus::start_transaction_call(table, "install", [](std::span<unsigned char>) { return ENOSYS; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), dbus::failed("Failed to start transaction: System error: Failed to read random bytes: "
                                      "Function not implemented (os error 38)"));
    // The early return on an error must release the lock too, or the next call would block.
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(raw().size(), 0u);
}

TEST_F(Table, StatusOfIdsNotInTheTable) {
    std::string id = start();
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Variants of an id that does exist: capitals, a trailing blank, the first character missing.
    // Neither trimming nor partial matching may find the record.
    for (std::string missing : {upper, std::string(""), std::string("nope"), id + " ", id.substr(1)}) {
        EXPECT_EQ(dbus::get_transaction_status_call(table, missing).error(),
                  dbus::failed("Transaction error: Transaction error: Transaction " + missing + " not found"));
    }
    EXPECT_TRUE(unlocked());
}

// Follows one record through its whole life while a second stays pending. That is why the active
// count goes from 2 to 1 and not to 0.
TEST_F(Table, TransitionsAndTheActiveCount) {
    std::string a = start(), b = start("deploy");
    ASSERT_NE(a, b);
    TransactionTable& t = raw();
    EXPECT_EQ(t.active_count(), 2u);

    // Not running yet.
    EXPECT_EQ(complete_transaction(t, a, "done").error().display(), "Transaction error: Transaction is not in running state");
    EXPECT_EQ(record(a).state, TransactionState::Pending);

    ASSERT_TRUE(start_transaction(t, a));
    EXPECT_EQ(record(a).state, TransactionState::Running);
    EXPECT_TRUE(record(a).started_at);
    // Running counts as active like pending, so starting leaves the number unchanged.
    EXPECT_EQ(t.active_count(), 2u);
    EXPECT_EQ(start_transaction(t, a).error().display(), "Transaction error: Transaction is not in pending state");
    EXPECT_EQ(dbus::get_transaction_status_call(table, a), "running");

    ASSERT_TRUE(complete_transaction(t, a, "Packages removed successfully"));
    const TransactionRecord& done = record(a);
    EXPECT_EQ(done.state, TransactionState::Completed);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->message, "Packages removed successfully");
    EXPECT_FALSE(done.result->details);
    EXPECT_TRUE(done.result->success);
    // Completion sets progress to 1; a failed record keeps 0, as the next test shows.
    EXPECT_EQ(done.progress, 1.0);
    ASSERT_TRUE(done.completed_at);
    EXPECT_GE(*done.completed_at, *done.started_at);
    EXPECT_EQ(t.active_count(), 1u);
    EXPECT_EQ(dbus::get_transaction_status_call(table, a), "completed");

    // A completed record stays as it is.
    EXPECT_EQ(start_transaction(t, a).error().display(), "Transaction error: Transaction is not in pending state");
    EXPECT_EQ(complete_transaction(t, a, "again").error().display(), "Transaction error: Transaction is not in running state");
    EXPECT_EQ(record(a).result->message, "Packages removed successfully");
    EXPECT_EQ(t.active_count(), 1u);

    // Ids that name no record: success, nothing added.
    EXPECT_TRUE(start_transaction(t, "never-started"));
    EXPECT_TRUE(complete_transaction(t, "never-started", "x"));
    EXPECT_TRUE(start_transaction(t, ""));
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.active_count(), 1u);
}

// fail_transaction returns nothing, so a call that does not apply shows only in the record staying
// the same. It acts on a running record and ignores pending, failed, completed and unknown ones.
TEST_F(Table, AFailedStepLeavesTheRecordFailed) {
    std::string a = start("rollback"), b = start();
    TransactionTable& t = raw();
    const std::string text = "System rollback failed: System error: ostree admin rollback failed: boom\n";

    // Only a running record can fail.
    fail_transaction(t, a, text);
    EXPECT_EQ(record(a).state, TransactionState::Pending);
    EXPECT_FALSE(record(a).result);

    ASSERT_TRUE(start_transaction(t, a));
    fail_transaction(t, a, text);
    const TransactionRecord& failed = record(a);
    EXPECT_EQ(failed.state, TransactionState::Failed);
    ASSERT_TRUE(failed.result);
    EXPECT_EQ(failed.result->message, text);
    EXPECT_FALSE(failed.result->details);
    EXPECT_FALSE(failed.result->success);
    EXPECT_EQ(failed.progress, 0.0);
    ASSERT_TRUE(failed.completed_at);
    EXPECT_GE(*failed.completed_at, *failed.started_at);
    EXPECT_EQ(t.active_count(), 1u);
    EXPECT_EQ(dbus::get_transaction_status_call(table, a), "failed");

    // It stays failed.
    EXPECT_EQ(start_transaction(t, a).error().display(), "Transaction error: Transaction is not in pending state");
    EXPECT_EQ(complete_transaction(t, a, "done").error().display(),
              "Transaction error: Transaction is not in running state");
    // A second failure does not overwrite the first message.
    fail_transaction(t, a, "again");
    EXPECT_EQ(record(a).result->message, text);
    EXPECT_EQ(t.active_count(), 1u);

    ASSERT_TRUE(start_transaction(t, b));
    ASSERT_TRUE(complete_transaction(t, b, "Packages removed successfully"));
    // A late failure cannot turn a completed record into a failed one.
    fail_transaction(t, b, text);
    EXPECT_EQ(record(b).state, TransactionState::Completed);
    EXPECT_TRUE(record(b).result->success);

    fail_transaction(t, "never-started", text);
    EXPECT_EQ(t.size(), 2u);
    // One record has failed and the other is completed, so none is active although both remain in
    // the table.
    EXPECT_EQ(t.active_count(), 0u);
}

// Resident memory of this process in kilobytes, or -1 if the entry is absent. The 6 skips
// "VmRSS:"; stol passes over the blanks and stops at the unit.
long rss_kilobytes() {
    std::string status = testing_support::read_file("/proc/self/status");
    auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The table never shrinks, so what one record costs decides how long the
// daemon can run.
TEST(TransactionTable, RecordsStaySmall) {
#if defined(__SANITIZE_ADDRESS__)
    // Padding would be charged to the record and break the limit without any change in the record
    // itself.
    GTEST_SKIP() << "the sanitizer's allocator pads every block";
#endif
    // Large enough that page rounding and unrelated allocations hardly count: at the limit of 200
    // bytes each the records take 40 MB.
    constexpr long kRecords = 200'000;
    TransactionTable t;
    long before = rss_kilobytes();
    ASSERT_GT(before, 0);
    auto now = std::chrono::system_clock::now();
    for (long i = 0; i < kRecords; ++i) {
        TransactionId::Bytes bytes{};
        // Spreads the counter over the first bytes, lowest first: 258 gives 0x02, 0x01, then
        // zeros. Every id is distinct without drawing random bytes.
        for (std::size_t b = 0; b < sizeof i; ++b) bytes[b] = static_cast<unsigned char>(i >> (8 * b));
        TransactionRecord r;
        r.id = TransactionId(bytes);
        r.created_at = now;
        t.insert(std::move(r));
    }
    // Equal ids would replace each other and make the average look too small, so the number is
    // confirmed first.
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kRecords));
    // Kilobytes to bytes, then per record: growth of 30000 kB would give 153.6 bytes. The table's
    // own buckets are included.
    double per_record = static_cast<double>(rss_kilobytes() - before) * 1024 / kRecords;
    EXPECT_LE(per_record, 200.0);
    RecordProperty("bytes_per_record", std::to_string(per_record));
}

// Inserting under an existing id replaces the record. The count has to drop the old record's share
// before adding the new one's: pending over pending stays 1, completed makes it 0, running brings
// it back to 1.
TEST_F(Table, ReplacingARecordKeepsTheCountRight) {
    TransactionTable& t = raw();
    auto id = make_transaction_id(fixed(7)).value();
    auto make = [&](TransactionState state) {
        TransactionRecord r;
        r.id = id;
        r.state = state;
        return r;
    };
    t.insert(make(TransactionState::Pending));
    t.insert(make(TransactionState::Pending));
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.active_count(), 1u);
    t.insert(make(TransactionState::Completed));
    EXPECT_EQ(t.active_count(), 0u);
    t.insert(make(TransactionState::Running));
    EXPECT_EQ(t.active_count(), 1u);
}

TEST(KeyedHash, SipHashKnownAnswer) {
    // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
    const std::uint64_t key[2] = {0x0706050403020100u, 0x0f0e0d0c0b0a0908u};
    std::string message;
    // Fifteen bytes, the first a NUL: one full word of 8 and a tail of 7, so both the word loop
    // and the handling of the remainder are covered.
    for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
    EXPECT_EQ(siphash(key, message, 2, 4), 0xa129ca6149be45e5u);
    // With no message the hash rests on key, length and final rounds alone.
    EXPECT_EQ(siphash(key, "", 2, 4), 0x726fdb47dd0e0e31u);
}

}  // namespace
