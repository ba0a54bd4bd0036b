/*
 * Keeps transactions in memory and moves them through their states. start_transaction_call makes a
 * random id and inserts a pending record; the start, complete and fail functions later find it by
 * its text id and change it in place, and get_transaction_status_call reads its state. Text ids
 * are parsed to bytes before lookup, so malformed and unknown ids both simply find nothing. The
 * active count is adjusted by insert and set_state, so a state must not be written to a stored
 * record in any other way.
 */
#include "daemon/dbus/transactions.hpp"

#include <cerrno>
#include <chrono>
#include <sys/random.h>
#include <utility>

#include "common/os_error.hpp"
#include "daemon/bounded.hpp"

namespace quillond {

namespace {

// In the order of the TransactionType enumerators, since a word's index is cast to the type:
// "upgrade" at index 2 becomes Upgrade. Adding or moving one means changing both.
constexpr std::string_view kTypeWords[] = {"install", "remove", "upgrade", "rollback", "deploy", "rebase"};

bool is_active(TransactionState state) {
    return state == TransactionState::Pending || state == TransactionState::Running;
}

common::TimePoint now() { return std::chrono::system_clock::now(); }

constexpr char kHexDigits[] = "0123456789abcdef";

// Where the hyphens of the text form stand.
bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Upper-case digits give -1, which keeps each id to a single spelling.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string_view state_text(TransactionState state) {
    switch (state) {
        case TransactionState::Pending: return "pending";
        case TransactionState::Running: return "running";
        case TransactionState::Completed: return "completed";
        case TransactionState::Failed: return "failed";
        case TransactionState::Cancelled: return "cancelled";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::optional<TransactionType> parse_transaction_type(std::string_view word) {
    for (std::size_t i = 0; i < std::size(kTypeWords); ++i)
        if (word == kTypeWords[i]) return static_cast<TransactionType>(i);
    return std::nullopt;
}

std::optional<TransactionId> TransactionId::from_text(std::string_view text) {
    if (text.size() != kTextLength) return std::nullopt;
    Bytes bytes{};
    // Counts hex digits without the hyphens: 36 characters less 4 hyphens fill the 16 bytes with
    // 32 digits.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_hyphen_position(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        // An even digit fills the high half of its byte and an odd one the low half: "4" then "b"
        // gives 0x40, then 0x4b.
        bytes[nibble / 2] = static_cast<unsigned char>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    return TransactionId(bytes);
}

std::string TransactionId::text() const {
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // The length so far is the position of the next character. Hyphens fall between whole
        // bytes, the first after 4 bytes or 8 digits, so one check per byte is enough.
        if (is_hyphen_position(text.size())) text += '-';
        text += kHexDigits[bytes_[i] >> 4];
        text += kHexDigits[bytes_[i] & 0x0f];
    }
    return text;
}

std::size_t TransactionIdHash::operator()(const TransactionId& id) const noexcept {
    const auto& bytes = id.bytes();
    return KeyedHash{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

PackedTime::PackedTime(common::TimePoint when)
    : nanoseconds_(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count()) {}

common::TimePoint PackedTime::operator*() const {
    // Converts back to the clock's own tick, dropping any part of a nanosecond count finer than
    // that tick.
    auto since_epoch = std::chrono::duration_cast<common::TimePoint::duration>(std::chrono::nanoseconds(nanoseconds_));
    return common::TimePoint(since_epoch);
}

const TransactionRecord* TransactionTable::find(std::string_view id) const {
    auto key = TransactionId::from_text(id);
    if (!key) return nullptr;
    auto it = records_.find(*key);
    return it == records_.end() ? nullptr : &*it;
}

// Only the id takes part in hashing and equality, so the rest of a record
// may change in place.
TransactionRecord* TransactionTable::find_record(std::string_view id) {
    // The set hands out its elements as const, since changing a key would break it; callers must
    // leave the id alone.
    return const_cast<TransactionRecord*>(std::as_const(*this).find(id));
}

void TransactionTable::insert(TransactionRecord record) {
    // Counts the new record first and takes off the one it replaces below, so replacing pending
    // with pending leaves the count as it was.
    if (is_active(record.state)) ++active_;
    if (auto it = records_.find(record.id); it != records_.end()) {
        auto& existing = const_cast<TransactionRecord&>(*it);
        if (is_active(existing.state)) --active_;
        // The ids are equal, so the element stays valid in its bucket.
        existing = std::move(record);
        return;
    }
    records_.insert(std::move(record));
}

// Compares the old state with the new before storing it. Pending to running leaves the count
// alone; running to completed lowers it by one.
void TransactionTable::set_state(TransactionRecord& record, TransactionState state) {
    if (is_active(record.state) && !is_active(state)) --active_;
    if (!is_active(record.state) && is_active(state)) ++active_;
    record.state = state;
}

Result<void> start_transaction(TransactionTable& table, std::string_view id) {
    TransactionRecord* record = table.find_record(id);
    if (!record) return {};
    // Nothing here returns a record to pending, so one transaction can be started only once.
    if (record->state != TransactionState::Pending)
        return std::unexpected(DaemonError::transaction("Transaction is not in pending state"));
    table.set_state(*record, TransactionState::Running);
    record->started_at = now();
    return {};
}

Result<void> complete_transaction(TransactionTable& table, std::string_view id, std::string message) {
    TransactionRecord* record = table.find_record(id);
    if (!record) return {};
    if (record->state != TransactionState::Running)
        return std::unexpected(DaemonError::transaction("Transaction is not in running state"));
    table.set_state(*record, TransactionState::Completed);
    record->completed_at = now();
    record->result = std::make_unique<TransactionResult>(std::move(message), std::nullopt, true);
    record->progress = 1.0;
    return {};
}

// Unlike completion, this leaves progress where it stood and reports nothing to the caller.
void fail_transaction(TransactionTable& table, std::string_view id, std::string message) {
    TransactionRecord* record = table.find_record(id);
    if (!record || record->state != TransactionState::Running) return;
    table.set_state(*record, TransactionState::Failed);
    record->completed_at = now();
    record->result = std::make_unique<TransactionResult>(std::move(message), std::nullopt, false);
}

int system_random(std::span<unsigned char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short read only advances the offset, and the loop asks for the rest.
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::expected<TransactionId, int> make_transaction_id(const RandomSource& random) {
    TransactionId::Bytes bytes;
    if (int e = random(bytes)) return std::unexpected(e);
    // Sets the version to 4 in the high half of byte 6 and keeps the random low half: 0xab becomes
    // 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // Sets the top two bits to the variant 10 and keeps six random bits: 0xff becomes 0xbf. The
    // fourth group of the text thus starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    return TransactionId(bytes);
}

namespace dbus {

MethodResult<std::string> start_transaction_call(Locked<TransactionTable>& table, std::string_view transaction_type,
                                                 const RandomSource& random) {
    auto writer = table.write();
    auto type = parse_transaction_type(transaction_type);
    if (!type) {
        auto error = DaemonError::configuration("Unknown transaction type: " + bounded(transaction_type));
        return std::unexpected(failed("Invalid transaction type: " + error.display()));
    }
    auto id = make_transaction_id(random);
    if (!id) {
        auto error = DaemonError::system("Failed to read random bytes: " + common::os_error_text(id.error()));
        return std::unexpected(failed("Failed to start transaction: " + error.display()));
    }
    // The state is pending by default, so inserting the record raises the active count.
    TransactionRecord record;
    record.id = *id;
    record.created_at = now();
    record.transaction_type = *type;
    writer->insert(std::move(record));
    return id->text();
}

MethodResult<std::string> get_transaction_status_call(const Locked<TransactionTable>& table,
                                                      std::string_view transaction_id) {
    // The state is copied out so that the lock is released before any reply text is built.
    std::optional<TransactionState> state;
    {
        auto reader = table.read();
        if (const TransactionRecord* record = reader->find(transaction_id)) state = record->state;
    }
    if (!state) {
        auto error = DaemonError::transaction("Transaction " + bounded(transaction_id) + " not found");
        return std::unexpected(failed("Transaction error: " + error.display()));
    }
    return std::string(state_text(*state));
}

}  // namespace dbus

}  // namespace quillond
