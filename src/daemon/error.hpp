#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

namespace quillond {

// An owned copy of an sd-bus error (name and message).
struct BusError {
    std::string name;
    std::string message;

    std::string display() const;  // "name: message"
    std::string debug() const;    // BusError { name: "...", message: "..." }
};

class DaemonError {
public:
    enum class Category { DBus, Ostree, Apt, Transaction, Security, System, Configuration };

    static DaemonError dbus(BusError error);
    static DaemonError ostree(std::string message);
    static DaemonError apt(std::string message);
    static DaemonError transaction(std::string message);
    static DaemonError security(std::string message);
    static DaemonError system(std::string message);
    static DaemonError configuration(std::string message);

    Category category() const { return category_; }
    // The text payload; empty for DBus.
    const std::string& message() const { return message_; }

    // Category prefix followed by the payload, e.g. "System error: ...".
    std::string display() const&;
    // The same, built in the payload's own buffer.
    std::string display() &&;
    // Category name and the quoted, escaped payload, e.g. System("...").
    std::string debug() const;
    // The wrapped library error for DBus, nothing for the text categories.
    const BusError* source() const;

private:
    DaemonError(Category category, std::string message, std::optional<BusError> bus)
        : category_(category), message_(std::move(message)), bus_(std::move(bus)) {}

    Category category_;
    std::string message_;
    std::optional<BusError> bus_;
};

template <typename T>
using Result = std::expected<T, DaemonError>;

// Sink forms: they write into the stream and pass on its write failure.
std::expected<void, std::error_code> daemon_error_display(const DaemonError& error, std::ostream& sink);
std::expected<void, std::error_code> daemon_error_debug(const DaemonError& error, std::ostream& sink);
const BusError* daemon_error_source(const DaemonError& error);
const BusError* daemon_error_cause(const DaemonError& error);

}  // namespace quillond
