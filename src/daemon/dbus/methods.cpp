/*
 * Holds the constant table of the interface's methods and the two functions that use it.
 * find_method resolves a member name to an entry, whose access level and signature are to be
 * checked before its handler runs; write_introspection_xml walks the same table to describe the
 * interface. Small adapters fit operations to the shape that the handler template expects, and the
 * status handler takes the message itself because its answer depends on the caller's uid.
 */
#include "daemon/dbus/methods.hpp"

#include <array>

#include "daemon/dbus/handler.hpp"
#include "daemon/dbus/operations.hpp"
#include "daemon/dbus/status.hpp"
#include "daemon/log.hpp"

namespace quillond::dbus {

namespace {

constexpr std::string_view kTarget = "quillon::daemon::dbus";

// The handler template needs a body that takes Daemon& first and then the decoded arguments, while
// the operation works on the transactions alone.
MethodResult<std::string> start_transaction_method(Daemon& daemon, std::string transaction_type) {
    return start_transaction_call(*daemon.transactions, transaction_type);
}

MethodResult<std::string> get_transaction_status_method(Daemon& daemon, std::string transaction_id) {
    return get_transaction_status_call(*daemon.transactions, transaction_id);
}

// Root's calls list the deployments afresh; others may get the kept listing.
int get_status_handler(sd_bus_message* message, Daemon& daemon) {
    std::optional<uid_t> uid = caller_uid(message);
    // An empty optional does not compare equal to uid 0, so a caller whose uid cannot be had is
    // treated as Other.
    return send_reply(message, get_status(daemon, uid == uid_t{0} ? Caller::Root : Caller::Other));
}

// The table's spans point into these arrays, which therefore need static storage. Their order is
// the order of the arguments in the message.
constexpr Arg kTransactionType[] = {{"transaction_type", "s"}};
constexpr Arg kTransactionId[] = {{"transaction_id", "s"}};
constexpr Arg kIdAndPackages[] = {{"transaction_id", "s"}, {"packages", "as"}};
constexpr Arg kIdAndRefspec[] = {{"transaction_id", "s"}, {"refspec", "s"}};

constexpr auto A = Access::Anyone;
constexpr auto R = Access::RootOnly;

// An entry's inputs must match its body's parameters in order and type: the signature check uses
// the inputs, while handler decodes by the body's types. The array size has to follow the number
// of entries, as a surplus slot would be an empty entry with a null handler.
const std::array<Method, 12> kMethods = {{
    {"GetVersion", {}, "s", " Get daemon version", A, handler<&get_version>},
    {"GetStatus", {}, "s", " Get daemon status", A, get_status_handler},
    {"StartTransaction", kTransactionType, "s", " Start a new transaction", R, handler<&start_transaction_method>},
    {"GetTransactionStatus", kTransactionId, "s", " Get transaction status", A,
     handler<&get_transaction_status_method>},
    {"InstallPackages", kIdAndPackages, "b", " Install packages", R, handler<&install_packages>},
    {"RemovePackages", kIdAndPackages, "b", " Remove packages", R, handler<&remove_packages>},
    {"Upgrade", kTransactionId, "b", " Upgrade system", R, handler<&upgrade>},
    {"Rollback", kTransactionId, "b", " Rollback system", R, handler<&rollback>},
    {"Deploy", kIdAndRefspec, "b", " Deploy new deployment", R, handler<&deploy>},
    {"Rebase", kIdAndRefspec, "b", " Rebase system", R, handler<&rebase>},
    {"Reload", {}, "b", " Reload daemon", R, handler<&reload>},
    {"Shutdown", {}, "b", " Shutdown daemon", R, handler<&shutdown>},
}};

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

}  // namespace

std::string Method::input_signature() const {
    std::string signature;
    for (const Arg& arg : inputs) signature += arg.signature;
    return signature;
}

const Method* find_method(std::string_view member) {
    // The result points into the constant table and stays valid for the life of the process; null
    // means that no such method exists.
    for (const Method& method : kMethods)
        if (method.name == member) return &method;
    return nullptr;
}

// Nothing is escaped here, so names and signatures in the table must be free of quotes, '<' and
// '&', and a doc text must not contain "--", which XML forbids inside a comment.
void write_introspection_xml(std::string& out, int level) {
    auto quoted = [](std::string_view text) {
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    };
    // Nesting adds two spaces per step: with level 2 the interface is indented by 2, its methods
    // by 4 and their arguments by 6.
    line(out, level, "<interface name=" + quoted(kInterface) + ">");
    for (const Method& method : kMethods) {
        line(out, level + 2, "<!--");
        line(out, level + 2, method.doc);
        line(out, level + 2, " -->");
        line(out, level + 2, "<method name=" + quoted(method.name) + ">");
        for (const Arg& arg : method.inputs)
            line(out, level + 4,
                 "<arg name=" + quoted(arg.name) + " type=" + quoted(arg.signature) + " direction=\"in\"/>");
        line(out, level + 4, "<arg type=" + quoted(method.output) + " direction=\"out\"/>");
        line(out, level + 2, "</method>");
    }
    line(out, level, "</interface>");
}

MethodResult<std::string> get_version(Daemon&) { return std::string("0.1.0"); }

MethodResult<bool> reload(Daemon&) {
    log::info(kTarget, "Reloading daemon");
    return true;
}

MethodResult<bool> shutdown(Daemon&) {
    log::info(kTarget, "Shutting down daemon");
    return true;
}

}  // namespace quillond::dbus
