#include "daemon/error.hpp"

#include "daemon/debug_text.hpp"

namespace quillond {

std::string BusError::display() const { return message.empty() ? name : name + ": " + message; }

std::string BusError::debug() const {
    return "BusError { name: " + debug_quoted(name) + ", message: " + debug_quoted(message) +
           " }";
}

DaemonError DaemonError::dbus(BusError error) { return {Category::DBus, {}, std::move(error)}; }
DaemonError DaemonError::ostree(std::string m) { return {Category::Ostree, std::move(m), {}}; }
DaemonError DaemonError::apt(std::string m) { return {Category::Apt, std::move(m), {}}; }
DaemonError DaemonError::transaction(std::string m) { return {Category::Transaction, std::move(m), {}}; }
DaemonError DaemonError::security(std::string m) { return {Category::Security, std::move(m), {}}; }
DaemonError DaemonError::system(std::string m) { return {Category::System, std::move(m), {}}; }
DaemonError DaemonError::configuration(std::string m) { return {Category::Configuration, std::move(m), {}}; }

namespace {

struct Names {
    const char* name;
    const char* prefix;
};

// There is no default case, so a compiler that checks switches over enums can point out a category
// added without its texts. The empty pair at the end covers a value outside the enumerators.
Names names(DaemonError::Category category) {
    switch (category) {
        case DaemonError::Category::DBus: return {"DBus", "DBus error: "};
        case DaemonError::Category::Ostree: return {"Ostree", "OSTree error: "};
        case DaemonError::Category::Apt: return {"Apt", "APT error: "};
        case DaemonError::Category::Transaction: return {"Transaction", "Transaction error: "};
        case DaemonError::Category::Security: return {"Security", "Security error: "};
        case DaemonError::Category::System: return {"System", "System error: "};
        case DaemonError::Category::Configuration: return {"Configuration", "Configuration error: "};
    }
    return {"", ""};
}

std::expected<void, std::error_code> put(std::ostream& sink, const std::string& text) {
    sink << text;
    // A stream that had failed earlier ignores the insertion and is reported here too. Nothing is
    // flushed, so an error met at a later flush is not seen.
    if (!sink) return std::unexpected(std::make_error_code(std::io_errc::stream));
    return {};
}

}  // namespace

std::string DaemonError::display() const& {
    return std::string(names(category_).prefix) + (bus_ ? bus_->display() : message_);
}

std::string DaemonError::display() && {
    if (bus_) return display();
    message_.insert(0, names(category_).prefix);
    return std::move(message_);
}

std::string DaemonError::debug() const {
    return std::string(names(category_).name) + "(" + (bus_ ? bus_->debug() : debug_quoted(message_)) +
           ")";
}

// The pointer leads into this object, so it must not be used once the error is destroyed or
// assigned to.
const BusError* DaemonError::source() const { return bus_ ? &*bus_ : nullptr; }

std::expected<void, std::error_code> daemon_error_display(const DaemonError& error, std::ostream& sink) {
    return put(sink, error.display());
}

std::expected<void, std::error_code> daemon_error_debug(const DaemonError& error, std::ostream& sink) {
    return put(sink, error.debug());
}

const BusError* daemon_error_source(const DaemonError& error) { return error.source(); }
const BusError* daemon_error_cause(const DaemonError& error) { return error.source(); }

}  // namespace quillond
