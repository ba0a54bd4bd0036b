#pragma once
// The six methods that change the system. Each runs one step of the APT or
// OSTree component inside the bracket of a transaction.

#include <string>
#include <vector>

#include "daemon/daemon.hpp"
#include "daemon/dbus/reply.hpp"

namespace quillond::dbus {

MethodResult<bool> install_packages(Daemon& daemon, std::string transaction_id, std::vector<std::string> packages);
MethodResult<bool> remove_packages(Daemon& daemon, std::string transaction_id, std::vector<std::string> packages);
MethodResult<bool> upgrade(Daemon& daemon, std::string transaction_id);
MethodResult<bool> rollback(Daemon& daemon, std::string transaction_id);
MethodResult<bool> deploy(Daemon& daemon, std::string transaction_id, std::string refspec);
MethodResult<bool> rebase(Daemon& daemon, std::string transaction_id, std::string refspec);

}  // namespace quillond::dbus
