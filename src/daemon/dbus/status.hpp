#pragma once

#include <string>

#include "daemon/daemon.hpp"
#include "daemon/dbus/reply.hpp"

namespace quillond::dbus {

// {"apt":...,"ostree":...,"active_transactions":...} as compact JSON, every
// value a string. Takes its three locks one after another, never two at once.
MethodResult<std::string> get_status(Daemon& daemon);

}  // namespace quillond::dbus
