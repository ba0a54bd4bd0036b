#pragma once
// The interface's methods: one table drives dispatch, the access check and
// the introspection element, so the three cannot disagree.

#include <systemd/sd-bus.h>

#include <span>
#include <string>
#include <string_view>

#include "daemon/daemon.hpp"
#include "daemon/dbus/reply.hpp"

namespace quillond::dbus {

inline constexpr std::string_view kInterface = "org.cobaltforge.quillon1";

struct Arg {
    std::string_view name;
    std::string_view signature;
};

// Methods that change the system answer only root, and so do Reload and
// Shutdown: each of their calls writes a log line.
enum class Access { Anyone, RootOnly };

// Decodes the arguments, runs the body and replies; a negative errno leaves
// the reply to sd-bus.
using Handler = int (*)(sd_bus_message* message, Daemon& daemon);

struct Method {
    std::string_view name;
    std::span<const Arg> inputs;
    std::string_view output;
    std::string_view doc;
    Access access;
    Handler handler;

    // The input signatures run together, e.g. "sas".
    std::string input_signature() const;
};

// Exact, case-sensitive match of the whole member name.
const Method* find_method(std::string_view member);

// The interface element at indentation `level`, every line ending in "\n".
void write_introspection_xml(std::string& out, int level);

MethodResult<std::string> get_version(Daemon& daemon);
MethodResult<bool> reload(Daemon& daemon);
MethodResult<bool> shutdown(Daemon& daemon);

}  // namespace quillond::dbus
