#pragma once
// What a method call answers: its value, or an error reply with a name and a
// message.

#include <expected>
#include <string>
#include <string_view>

namespace quillond::dbus {

inline constexpr std::string_view kErrorFailed = "org.freedesktop.DBus.Error.Failed";
inline constexpr std::string_view kErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr std::string_view kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr std::string_view kErrorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr std::string_view kErrorUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr std::string_view kErrorUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr std::string_view kErrorUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";

struct ErrorReply {
    std::string name;
    std::string message;

    bool operator==(const ErrorReply&) const = default;
};

// The one error form of the interface's own methods.
inline ErrorReply failed(std::string message) { return {std::string(kErrorFailed), std::move(message)}; }

template <typename T>
using MethodResult = std::expected<T, ErrorReply>;

}  // namespace quillond::dbus
