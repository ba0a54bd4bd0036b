#include "daemon/dbus/transactions.hpp"

#include <cerrno>
#include <chrono>
#include <sys/random.h>
#include <utility>

#include "common/os_error.hpp"

namespace quillond {

namespace {

constexpr std::string_view kTypeWords[] = {"install", "remove", "upgrade", "rollback", "deploy", "rebase"};

bool is_active(TransactionState state) {
    return state == TransactionState::Pending || state == TransactionState::Running;
}

common::TimePoint now() { return std::chrono::system_clock::now(); }

}  // namespace

std::string_view state_text(TransactionState state) {
    switch (state) {
        case TransactionState::Pending: return "pending";
        case TransactionState::Running: return "running";
        case TransactionState::Completed: return "completed";
        case TransactionState::Failed: return "failed";
        case TransactionState::Cancelled: return "cancelled";
    }
    return "";
}

std::optional<TransactionType> parse_transaction_type(std::string_view word) {
    for (std::size_t i = 0; i < std::size(kTypeWords); ++i)
        if (word == kTypeWords[i]) return static_cast<TransactionType>(i);
    return std::nullopt;
}

std::optional<TransactionId> TransactionId::from_text(std::string_view text) {
    if (text.size() != kLength) return std::nullopt;
    TransactionId id;
    text.copy(id.bytes_.data(), kLength);
    return id;
}

const TransactionRecord* TransactionTable::find(std::string_view id) const {
    auto key = TransactionId::from_text(id);
    if (!key) return nullptr;
    auto it = records_.find(*key);
    return it == records_.end() ? nullptr : &it->second;
}

TransactionRecord* TransactionTable::find_record(std::string_view id) {
    return const_cast<TransactionRecord*>(std::as_const(*this).find(id));
}

void TransactionTable::insert(TransactionRecord record) {
    auto [it, added] = records_.try_emplace(record.id, TransactionRecord{});
    if (!added && is_active(it->second.state)) --active_;
    if (is_active(record.state)) ++active_;
    it->second = std::move(record);
}

void TransactionTable::set_state(TransactionRecord& record, TransactionState state) {
    if (is_active(record.state) && !is_active(state)) --active_;
    if (!is_active(record.state) && is_active(state)) ++active_;
    record.state = state;
}

Result<void> start_transaction(TransactionTable& table, std::string_view id) {
    TransactionRecord* record = table.find_record(id);
    if (!record) return {};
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
    record->result = TransactionResult{std::move(message), std::nullopt, true};
    record->progress = 1.0;
    return {};
}

int system_random(std::span<unsigned char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::expected<TransactionId, int> make_transaction_id(const RandomSource& random) {
    unsigned char bytes[16];
    if (int e = random(bytes)) return std::unexpected(e);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(TransactionId::kLength);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return *TransactionId::from_text(text);
}

namespace dbus {

MethodResult<std::string> start_transaction_call(Locked<TransactionTable>& table, std::string_view transaction_type,
                                                 const RandomSource& random) {
    auto writer = table.write();
    auto type = parse_transaction_type(transaction_type);
    if (!type) {
        auto error = DaemonError::configuration("Unknown transaction type: " + std::string(transaction_type));
        return std::unexpected(failed("Invalid transaction type: " + error.display()));
    }
    auto id = make_transaction_id(random);
    if (!id) {
        auto error = DaemonError::system("Failed to read random bytes: " + common::os_error_text(id.error()));
        return std::unexpected(failed("Failed to start transaction: " + error.display()));
    }
    TransactionRecord record;
    record.id = *id;
    record.created_at = now();
    record.transaction_type = *type;
    writer->insert(std::move(record));
    return std::string(id->text());
}

MethodResult<std::string> get_transaction_status_call(const Locked<TransactionTable>& table,
                                                      std::string_view transaction_id) {
    std::optional<TransactionState> state;
    {
        auto reader = table.read();
        if (const TransactionRecord* record = reader->find(transaction_id)) state = record->state;
    }
    if (!state) {
        auto error = DaemonError::transaction("Transaction " + std::string(transaction_id) + " not found");
        return std::unexpected(failed("Transaction error: " + error.display()));
    }
    return std::string(state_text(*state));
}

}  // namespace dbus

}  // namespace quillond
