#pragma once
// The system-bus connection: address, object registration, name request
// and the one executor thread that serves every call.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/daemon.hpp"
#include "daemon/dbus/handles.hpp"

namespace quillond::dbus {

inline constexpr std::string_view kBusName = "org.cobaltforge.quillon1";
inline constexpr std::string_view kDefaultAddress = "unix:path=/var/run/dbus/system_bus_socket";

// A failure of the bus layer; `description` is its one-line debug form.
struct BusFailure {
    std::string description;
};

// Checks the text against the D-Bus address grammar: entries separated by
// ";", each a transport name, ":" and comma-separated key=value pairs.
std::expected<void, BusFailure> parse_address(std::string_view address);

// DBUS_SYSTEM_BUS_ADDRESS when set and valid UTF-8 (empty included),
// otherwise the standard default; the text must parse.
std::expected<std::string, BusFailure> system_bus_address();

// The connection with the object it serves; the executor thread uses both
// for as long as the process runs. Members go in reverse order: the slots
// before the bus, and both before the daemon that their callbacks reach.
class Service {
public:
    explicit Service(Daemon daemon) : daemon(std::move(daemon)) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Daemon daemon;
    BusHandle bus;
    std::vector<SlotHandle> slots;
};

// Connects, registers the object, greets the bus, requests the name with
// REPLACE_EXISTING and DO_NOT_QUEUE (taken from an owner that allows it,
// refused rather than queued for otherwise) and starts the executor thread.
// The service lives for the rest of the process.
std::expected<std::unique_ptr<Service>, BusFailure> serve(Daemon daemon, const std::string& address);

}  // namespace quillond::dbus
