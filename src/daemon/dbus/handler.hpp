#pragma once
// Turns a method body `MethodResult<R> body(Daemon&, Args...)` into the
// table's handler: decode Args from the call in order, run the body, send its
// value or its error reply. The caller has already checked the signature.

#include <systemd/sd-bus.h>

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "daemon/bounded.hpp"
#include "daemon/daemon.hpp"
#include "daemon/dbus/reply.hpp"

namespace quillond::dbus {

// The sender's effective uid as the bus vouches for it; none when it cannot
// be had.
std::optional<uid_t> caller_uid(sd_bus_message* message);

// Negative errno when the body does not read as the type.
int read_arg(sd_bus_message* message, std::string& out);
int read_arg(sd_bus_message* message, std::vector<std::string>& out);

// At most kMaxReplyText bytes of `text`, cut at a character boundary (in
// place: a child's text may be tens of MiB).
std::string fit_for_bus(std::string text);

// Replies are best effort: one that cannot be sent is dropped.
int send_error(sd_bus_message* message, const ErrorReply& error);
int send_reply(sd_bus_message* message, const MethodResult<std::string>& result);
int send_reply(sd_bus_message* message, const MethodResult<bool>& result);

template <typename>
struct BodyTraits;
template <typename R, typename... Args>
struct BodyTraits<MethodResult<R> (*)(Daemon&, Args...)> {
    using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

template <auto Body>
int handler(sd_bus_message* message, Daemon& daemon) {
    typename BodyTraits<decltype(Body)>::Arguments args;
    int r = std::apply(
        [message](auto&... arg) {
            int status = 0;
            ((status = status < 0 ? status : read_arg(message, arg)), ...);
            return status;
        },
        args);
    if (r < 0) return r;
    return send_reply(message, std::apply([&](auto&... arg) { return Body(daemon, std::move(arg)...); }, args));
}

}  // namespace quillond::dbus
