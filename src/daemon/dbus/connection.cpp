/*
 * Brings the daemon onto the message bus and keeps it there. The address text is validated entry
 * by entry before it is handed out; serve then connects, registers the object and its parent
 * nodes, waits for the Hello reply, requests the bus name and passes the connection to a detached
 * thread. A step that fails returns a BusFailure, which ends the sequence and destroys the partly
 * built Service. Once the thread runs, the connection belongs to it, and losing the connection
 * ends the process.
 */
#include "daemon/dbus/connection.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/text.hpp"
#include "daemon/dbus/object.hpp"
#include "daemon/debug_text.hpp"
#include "daemon/log.hpp"

namespace quillond::dbus {

namespace {

// D-Bus request-name flags and replies.
constexpr unsigned kReplaceExisting = 2;
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kExists = 3;
constexpr unsigned kAlreadyOwner = 4;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Returns the reason an entry is malformed, or an empty string when it passes. In
// "unix:path=/a,guid=1f" the two pairs after the colon are checked in turn. "unix:" alone passes,
// while "unix:path=/a," fails because the trailing comma leaves an empty pair that has no '='.
std::string check_entry(std::string_view entry) {
    auto colon = entry.find(':');
    if (colon == std::string_view::npos) return "an entry has no transport";
    if (colon == 0) return "an entry has an empty transport name";
    std::string_view pairs = entry.substr(colon + 1);
    if (pairs.empty()) return {};
    std::size_t start = 0;
    for (;;) {
        std::size_t end = pairs.find(',', start);
        std::string_view pair = pairs.substr(start, end == std::string_view::npos ? end : end - start);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos) return "a key has no value";
        if (equals == 0) return "a value has no key";
        std::string_view value = pair.substr(equals + 1);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '%') continue;
            // Both hex digits must lie inside the value: in "a%2" the '%' is at index 1, and 1 + 2
            // reaches the size 3, so the escape is refused before anything past the end is read.
            if (i + 2 >= value.size() || !is_hex(value[i + 1]) || !is_hex(value[i + 2]))
                return "a value has a bad escape sequence";
            // Together with the loop's own increment this moves past both digits.
            i += 2;
        }
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

// sd-bus returns errors as negative errno values, so the sign is flipped to get the text.
BusFailure connect_failure(const std::string& address, int negative_errno) {
    return {"Failed to connect to bus at " + debug_quoted(address) + ": " +
            common::os_error_text(-negative_errno)};
}

// Reads and dispatches for as long as the connection is open. A daemon that
// no longer serves the bus ends, so that its service manager can see it.
void run_bus(sd_bus* bus) {
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0 && sd_bus_is_open(bus) <= 0) break;
        // A positive result means that something was processed and more may be queued, so the loop
        // comes back without sleeping. Zero, or an error on a connection that is still open, goes
        // on to the wait.
        if (r > 0) continue;
        r = sd_bus_wait(bus, UINT64_MAX);
        if (r < 0 && r != -EINTR && sd_bus_is_open(bus) <= 0) break;
    }
    // The process ends through _exit, so no static destructors or atexit handlers run while other
    // threads are still active.
    log::error("quillond", "Lost connection to the system bus");
    ::_exit(1);
}

}  // namespace

// Empty entries are skipped, so "unix:path=/a;" is accepted, while "" and ";" are refused for
// naming no address. The first malformed entry decides the reason that is reported.
std::expected<void, BusFailure> parse_address(std::string_view address) {
    auto invalid = [&](std::string reason) {
        return std::unexpected(BusFailure{"Invalid bus address " + debug_quoted(address) + ": " + reason});
    };
    bool any = false;
    std::size_t start = 0;
    // A start equal to the size is still valid for find and substr and gives one empty entry,
    // which is how a trailing ';' ends the loop.
    while (start <= address.size()) {
        std::size_t end = address.find(';', start);
        std::string_view entry = address.substr(start, end == std::string_view::npos ? end : end - start);
        if (!entry.empty()) {
            if (std::string reason = check_entry(entry); !reason.empty()) return invalid(reason);
            any = true;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!any) return invalid("it names no address");
    return {};
}

std::expected<std::string, BusFailure> system_bus_address() {
    const char* value = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Only an unset variable or invalid UTF-8 falls back to the default. A value that is set but
    // does not parse is reported as a failure instead.
    std::string address = value && common::is_valid_utf8(value) ? value : std::string(kDefaultAddress);
    if (auto parsed = parse_address(address); !parsed) return std::unexpected(parsed.error());
    return address;
}

namespace {

std::expected<BusHandle, BusFailure> connect(const std::string& address) {
    BusHandle bus;
    // The temporary made by out stores the new reference when the full expression ends, so bus is
    // filled from the next line on.
    int r = sd_bus_new(out(bus));
    if (r < 0) return std::unexpected(BusFailure{"Failed to create a bus connection: " + common::os_error_text(-r)});
    r = sd_bus_set_address(bus.get(), address.c_str());
    if (r < 0) return std::unexpected(connect_failure(address, r));
    // Makes the start send Hello and treat the peer as a message bus; it has to be set before
    // sd_bus_start.
    sd_bus_set_bus_client(bus.get(), 1);
    // Success here does not yet prove that the bus answered, because the handshake may still be
    // under way; await_hello reports those later failures.
    r = sd_bus_start(bus.get());
    if (r < 0) return std::unexpected(connect_failure(address, r));
    return bus;
}

std::expected<void, BusFailure> register_object(Service& service) {
    // sd-bus would answer for the parent nodes itself; they are registered
    // as objects of their own so that every answer is ours.
    std::string path(kObjectPath);
    // Adds one handler and keeps its slot in the service, because releasing a slot removes the
    // handler again.
    auto add = [&](bool fallback, const char* at, sd_bus_message_handler_t callback, void* userdata) {
        SlotHandle slot;
        int added = fallback ? sd_bus_add_fallback(service.bus.get(), out(slot), at, callback, userdata)
                             : sd_bus_add_object(service.bus.get(), out(slot), at, callback, userdata);
        if (added >= 0) service.slots.push_back(std::move(slot));
        return added;
    };
    // sd-bus keeps this raw pointer to the daemon. It stays valid because the Service is
    // heap-allocated and can be neither copied nor moved.
    int r = add(false, path.c_str(), object_callback, &service.daemon);
    for (const char* parent : {"/org", "/org/cobaltforge"})
        if (r >= 0) r = add(false, parent, fallback_callback, nullptr);
    // The fallback at the root receives calls for the remaining paths, which fallback_callback
    // answers with an unknown-object error.
    if (r >= 0) r = add(true, "/", fallback_callback, nullptr);
    if (r < 0)
        return std::unexpected(BusFailure{"Failed to register the object " + debug_quoted(path) + ": " +
                                          common::os_error_text(-r)});
    return {};
}

// Waits for the handshake and the reply to Hello.
std::expected<void, BusFailure> await_hello(sd_bus* bus, const std::string& address) {
    // The name itself is discarded; the call is made for its wait and its error.
    const char* unique = nullptr;
    int r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) return std::unexpected(connect_failure(address, r));
    return {};
}

std::expected<void, BusFailure> request_name(sd_bus* bus) {
    std::string name(kBusName);
    CallError error;
    MessageHandle reply;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", error.get(), out(reply), "su", name.c_str(),
                               kReplaceExisting | kDoNotQueue);
    unsigned answer = 0;
    if (r >= 0) r = sd_bus_message_read(reply.get(), "u", &answer);
    if (r < 0) {
        // An error reply from the bus brings its own name and message, which say more than the
        // errno; the errno text covers local failures.
        std::string why = error.is_set() ? std::string(error.name()) + ": " + (error.message() ? error.message() : "")
                                         : common::os_error_text(-r);
        return std::unexpected(BusFailure{"Failed to request the name " + debug_quoted(name) + ": " + why});
    }
    if (answer == kExists) return std::unexpected(BusFailure{"NameTaken"});
    // Owning the name already counts as success. Since queueing was declined, any other code is a
    // failure and is quoted by number.
    if (answer != kPrimaryOwner && answer != kAlreadyOwner)
        return std::unexpected(BusFailure{"Failed to request the name " + debug_quoted(name) +
                                          ": unexpected reply " + std::to_string(answer)});
    return {};
}

// The detached thread holds only the raw pointer, so the handle that owns the bus must not be
// released while it runs.
std::expected<void, BusFailure> start_executor(sd_bus* bus) {
    try {
        std::thread(run_bus, bus).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(
            BusFailure{"Failed to start the bus executor thread: " + common::os_error_text(e.code().value())});
    }
    return {};
}

}  // namespace

std::expected<std::unique_ptr<Service>, BusFailure> serve(Daemon daemon, const std::string& address) {
    // The daemon moves to its final address first, because register_object hands a pointer to it
    // to sd-bus.
    auto service = std::make_unique<Service>(std::move(daemon));
    auto bus = connect(address);
    if (!bus) return std::unexpected(std::move(bus.error()));
    service->bus = std::move(*bus);
    if (auto r = register_object(*service); !r) return std::unexpected(std::move(r.error()));
    if (auto r = await_hello(service->bus.get(), address); !r) return std::unexpected(std::move(r.error()));
    // The name comes last, once the object can already be called.
    if (auto r = request_name(service->bus.get()); !r) return std::unexpected(std::move(r.error()));
    // Up to here only this thread has used the connection, and sd-bus does not allow concurrent
    // use of one connection, so nothing may touch it after this step. Calls that came in earlier
    // are served once the thread processes them.
    if (auto r = start_executor(service->bus.get()); !r) return std::unexpected(std::move(r.error()));
    return service;
}

}  // namespace quillond::dbus
