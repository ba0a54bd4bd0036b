#pragma once

#include <string>

#include "daemon/daemon.hpp"
#include "daemon/dbus/reply.hpp"

namespace quillond::dbus {

// Root, or anyone else (also a caller whose uid cannot be had).
enum class Caller { Root, Other };

// {"apt":...,"ostree":...,"active_transactions":...} as compact JSON, every
// value a string. Takes its locks one after another, never two at once.
// "ostree" comes from two fresh listings for root, and for others when the
// kept one is a second old; "apt" and "active_transactions" are read fresh.
MethodResult<std::string> get_status(Daemon& daemon, Caller caller);

}  // namespace quillond::dbus
