#pragma once
// The in-memory transaction table, its records and its two transitions, and
// the StartTransaction / GetTransactionStatus method bodies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/clock.hpp"
#include "daemon/dbus/keyed_hash.hpp"
#include "daemon/dbus/locked.hpp"
#include "daemon/dbus/reply.hpp"
#include "daemon/error.hpp"

namespace quillond {

enum class TransactionState : std::uint8_t { Pending, Running, Completed, Failed, Cancelled };
enum class TransactionType : std::uint8_t { Install, Remove, Upgrade, Rollback, Deploy, Rebase };

// "pending", "running", "completed", "failed", "cancelled".
std::string_view state_text(TransactionState state);
// The six words "install" ... "rebase", compared byte for byte.
std::optional<TransactionType> parse_transaction_type(std::string_view word);

// A UUID held as its 16 bytes; its text is the lower-case hyphenated form.
class TransactionId {
public:
    static constexpr std::size_t kTextLength = 36;
    using Bytes = std::array<unsigned char, 16>;

    TransactionId() = default;
    explicit TransactionId(const Bytes& bytes) : bytes_(bytes) {}
    // Only the exact text form parses, so a text names a record exactly when
    // it equals that record's id byte for byte.
    static std::optional<TransactionId> from_text(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }
    bool operator==(const TransactionId&) const = default;

private:
    Bytes bytes_{};
};

// A system-clock time as 64-bit nanoseconds, or none.
class PackedTime {
public:
    PackedTime() = default;
    PackedTime(common::TimePoint when);

    explicit operator bool() const { return nanoseconds_ != kNone; }
    common::TimePoint operator*() const;

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t nanoseconds_ = kNone;
};

struct TransactionResult {
    std::string message;
    std::optional<std::string> details;
    bool success = true;
};

// Text to text. The map sits behind a pointer that stays null while there
// are no entries, so a record without metadata costs one pointer.
class TransactionMetadata {
public:
    using Map = std::unordered_map<std::string, std::string, KeyedHash, std::equal_to<>>;
    bool empty() const { return !map_ || map_->empty(); }

private:
    std::unique_ptr<Map> map_;
};

// The table may hold a great many records, none of which ever leaves it, so
// each is kept small: the id as raw bytes, times packed, and the parts that
// are mostly absent behind pointers.
struct TransactionRecord {
    TransactionId id;
    std::unique_ptr<TransactionResult> result;
    TransactionMetadata metadata;
    double progress = 0.0;
    PackedTime created_at;
    PackedTime started_at;
    PackedTime completed_at;
    TransactionState state = TransactionState::Pending;
    TransactionType transaction_type = TransactionType::Install;
};

// Keyed by the record's own id. Not caching the hash in each node depends on
// these being noexcept.
struct TransactionIdHash {
    using is_transparent = void;
    std::size_t operator()(const TransactionId& id) const noexcept;
    std::size_t operator()(const TransactionRecord& record) const noexcept { return (*this)(record.id); }
};

struct TransactionIdEqual {
    using is_transparent = void;
    static const TransactionId& id(const TransactionId& key) { return key; }
    static const TransactionId& id(const TransactionRecord& record) { return record.id; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return id(a) == id(b);
    }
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
    friend void fail_transaction(TransactionTable& table, std::string_view id, std::string message);

    TransactionRecord* find_record(std::string_view id);
    void set_state(TransactionRecord& record, TransactionState state);

    std::unordered_set<TransactionRecord, TransactionIdHash, TransactionIdEqual> records_;
    std::size_t active_ = 0;
};

// Both run under the caller's write lock. An id that names no record is
// success and changes nothing.
Result<void> start_transaction(TransactionTable& table, std::string_view id);
Result<void> complete_transaction(TransactionTable& table, std::string_view id, std::string message);
// Moves a running record to failed with `message` as its result; any other
// record is left as it is.
void fail_transaction(TransactionTable& table, std::string_view id, std::string message);

// Fills the buffer whole from a random source; 0 or an errno value.
using RandomSource = std::function<int(std::span<unsigned char>)>;
// The kernel's source (getrandom), repeated on interrupted and short reads.
int system_random(std::span<unsigned char> buffer);

// A fresh version-4 UUID, or the random source's errno.
std::expected<TransactionId, int> make_transaction_id(const RandomSource& random);

namespace dbus {

MethodResult<std::string> start_transaction_call(Locked<TransactionTable>& table, std::string_view transaction_type,
                                                 const RandomSource& random = system_random);
MethodResult<std::string> get_transaction_status_call(const Locked<TransactionTable>& table,
                                                      std::string_view transaction_id);

}  // namespace dbus

}  // namespace quillond
