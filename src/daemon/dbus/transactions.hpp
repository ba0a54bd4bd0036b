#pragma once
// The in-memory transaction table, its records and its two transitions, and
// the StartTransaction / GetTransactionStatus method bodies.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/clock.hpp"
#include "daemon/dbus/keyed_hash.hpp"
#include "daemon/dbus/locked.hpp"
#include "daemon/dbus/reply.hpp"
#include "daemon/error.hpp"

namespace quillond {

enum class TransactionState { Pending, Running, Completed, Failed, Cancelled };
enum class TransactionType { Install, Remove, Upgrade, Rollback, Deploy, Rebase };

// "pending", "running", "completed", "failed", "cancelled".
std::string_view state_text(TransactionState state);
// The six words "install" ... "rebase", compared byte for byte.
std::optional<TransactionType> parse_transaction_type(std::string_view word);

// The text form of a version-4 UUID; every id in the table has this length.
class TransactionId {
public:
    static constexpr std::size_t kLength = 36;
    // Any text of the right length; others cannot name a record.
    static std::optional<TransactionId> from_text(std::string_view text);
    std::string_view text() const { return {bytes_.data(), bytes_.size()}; }
    bool operator==(const TransactionId&) const = default;

private:
    std::array<char, kLength> bytes_{};
};

struct TransactionIdHash {
    std::size_t operator()(const TransactionId& id) const { return KeyedHash{}(id.text()); }
};

struct TransactionResult {
    std::string message;
    std::optional<std::string> details;
    bool success = true;
};

struct TransactionRecord {
    TransactionId id;
    std::optional<TransactionResult> result;
    std::unordered_map<std::string, std::string, KeyedHash, std::equal_to<>> metadata;
    double progress = 0.0;
    common::TimePoint created_at;
    std::optional<common::TimePoint> started_at;
    std::optional<common::TimePoint> completed_at;
    TransactionState state = TransactionState::Pending;
    TransactionType transaction_type = TransactionType::Install;
};

class TransactionTable {
public:
    const TransactionRecord* find(std::string_view id) const;
    // Replaces a record under an equal id.
    void insert(TransactionRecord record);
    std::size_t size() const { return records_.size(); }
    // Records that are pending or running, kept up to date by every change.
    std::size_t active_count() const { return active_; }

private:
    friend Result<void> start_transaction(TransactionTable& table, std::string_view id);
    friend Result<void> complete_transaction(TransactionTable& table, std::string_view id, std::string message);

    TransactionRecord* find_record(std::string_view id);
    void set_state(TransactionRecord& record, TransactionState state);

    std::unordered_map<TransactionId, TransactionRecord, TransactionIdHash> records_;
    std::size_t active_ = 0;
};

// Both run under the caller's write lock. An id that names no record is
// success and changes nothing.
Result<void> start_transaction(TransactionTable& table, std::string_view id);
Result<void> complete_transaction(TransactionTable& table, std::string_view id, std::string message);

// Fills the buffer whole from a random source; 0 or an errno value.
using RandomSource = std::function<int(std::span<unsigned char>)>;
// The kernel's source (getrandom), repeated on interrupted and short reads.
int system_random(std::span<unsigned char> buffer);

// A fresh version-4 UUID in lower-case text, or the random source's errno.
std::expected<TransactionId, int> make_transaction_id(const RandomSource& random);

namespace dbus {

MethodResult<std::string> start_transaction_call(Locked<TransactionTable>& table, std::string_view transaction_type,
                                                 const RandomSource& random = system_random);
MethodResult<std::string> get_transaction_status_call(const Locked<TransactionTable>& table,
                                                      std::string_view transaction_id);

}  // namespace dbus

}  // namespace quillond
