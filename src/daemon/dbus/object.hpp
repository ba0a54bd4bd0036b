#pragma once
// The served object and the nodes above it, as raw sd-bus callbacks, so that
// dispatch, introspection and every error text are the daemon's own.

#include <systemd/sd-bus.h>

#include <string>
#include <string_view>

#include "daemon/daemon.hpp"

namespace quillond::dbus {

inline constexpr std::string_view kObjectPath = "/org/cobaltforge/quillon1";

// The whole introspection document of the object path.
std::string object_introspection();
// The document of "/", "/org" or "/org/cobaltforge", listing its one child;
// empty for any other path.
std::string parent_introspection(std::string_view path);

// sd_bus_add_object callback; userdata is the Daemon.
int object_callback(sd_bus_message* message, void* userdata, sd_bus_error* error);
// For "/" (as a fallback), "/org" and "/org/cobaltforge": the parents, and
// every other path as an unknown object.
int fallback_callback(sd_bus_message* message, void* userdata, sd_bus_error* error);

}  // namespace quillond::dbus
