/*
 * Answers the method calls that sd-bus delivers for the served object and for the paths around it.
 * The two callbacks describe the addressed path as a Node, and node_call routes by interface: to
 * introspection, to the property calls or, on the served object, through the method table to a
 * handler. Returning 1 means that the call has been dealt with, 0 leaves it to sd-bus, and a
 * negative errno leaves the error reply to sd-bus.
 */
#include "daemon/dbus/object.hpp"

#include <optional>

#include "daemon/bounded.hpp"
#include "daemon/dbus/handler.hpp"
#include "daemon/dbus/handles.hpp"
#include "daemon/dbus/methods.hpp"

namespace quillond::dbus {

namespace {

constexpr std::string_view kPeer = "org.freedesktop.DBus.Peer";
constexpr std::string_view kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr std::string_view kProperties = "org.freedesktop.DBus.Properties";

constexpr std::string_view kDocumentStart =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n";

// Placed directly after the opening node tag of each document, hence the indentation by one level.
constexpr std::string_view kStandardInterfaces =
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\">\n"
    "    </method>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n";

constexpr std::string_view kDocumentEnd = "</node>\n";

// The parents of the object, each with its one child.
struct Parent {
    std::string_view path;
    std::string_view child;
};
// Each child is the next path component, so a tool that starts at "/" can walk through "org" and
// "cobaltforge" down to the served object.
constexpr Parent kParents[] = {{"/", "org"}, {"/org", "cobaltforge"}, {"/org/cobaltforge", "quillon1"}};

// What one node offers beyond the standard interfaces.
struct Node {
    bool has_interface;         // the served object
    // Only a view, so the callbacks keep the owning string alive until node_call returns.
    std::string_view document;  // its introspection
};

// sd-bus returns null for a header field that the message lacks, and a string_view must not be
// built from null.
std::string_view text_or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

int reply_error(sd_bus_message* message, std::string_view name, std::string message_text) {
    return send_error(message, {std::string(name), std::move(message_text)});
}

// "Unknown method 'M'" and the like, for a name the caller sent.
int reply_unknown(sd_bus_message* message, std::string_view error, std::string_view kind, std::string_view name) {
    return reply_error(message, error, "Unknown " + std::string(kind) + " '" + bounded(name) + "'");
}

int invalid_arguments(sd_bus_message* message, std::string_view interface, std::string_view member,
                      std::string_view expected) {
    // The argument 1 asks for the signature of the whole body, not just of the current container.
    return reply_error(message, kErrorInvalidArgs,
                       "Invalid arguments '" + bounded(text_or_empty(sd_bus_message_get_signature(message, 1))) +
                           "' to call " + std::string(interface) + "." + std::string(member) + "(), expecting '" +
                           std::string(expected) + "'.");
}

bool is_standard(std::string_view interface) {
    return interface == kPeer || interface == kIntrospectable || interface == kProperties;
}

int properties_call(sd_bus_message* message, std::string_view member, const Node& node) {
    // The standard interfaces are known on each node, the daemon's own interface only on the
    // served object.
    auto known = [&](std::string_view interface) {
        return is_standard(interface) || (node.has_interface && interface == kInterface);
    };
    // The empty string marks an unknown member, which works because all three known ones take
    // arguments.
    std::string_view expected = member == "Get" ? "ss" : member == "GetAll" ? "s" : member == "Set" ? "ssv" : "";
    if (expected.empty()) return reply_unknown(message, kErrorUnknownMethod, "method", member);
    if (!sd_bus_message_has_signature(message, std::string(expected).c_str()))
        return invalid_arguments(message, kProperties, member, expected);
    const char* interface = nullptr;
    const char* property = nullptr;
    // The variant of a Set call is left unread, since the answer depends on the two names alone.
    int r = member == "GetAll" ? sd_bus_message_read(message, "s", &interface)
                               : sd_bus_message_read(message, "ss", &interface, &property);
    if (r < 0) return r;
    if (!known(interface)) return reply_unknown(message, kErrorUnknownInterface, "interface", interface);
    // No interface here has properties, so Get and Set on a known interface end in an
    // unknown-property error, and GetAll returns an empty dictionary.
    if (member != "GetAll") return reply_unknown(message, kErrorUnknownProperty, "property", property);
    // A caller that wants no reply gets none, and the call still counts as handled.
    if (!sd_bus_message_get_expect_reply(message)) return 1;
    MessageHandle reply;
    r = sd_bus_message_new_method_return(message, out(reply));
    // Opening and closing the array at once gives an empty but correctly typed a{sv}.
    if (r >= 0) r = sd_bus_message_open_container(reply.get(), 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_close_container(reply.get());
    // With a null bus, sd-bus sends on the connection that the message belongs to. A failed send
    // is dropped.
    if (r >= 0) sd_bus_send(nullptr, reply.get(), nullptr);
    return 1;
}

// The bus vouches for the sender's uid; methods that change the system
// answer only root.
std::optional<ErrorReply> refuse_caller(sd_bus_message* message, const Method& method) {
    // Returning no value lets the call proceed. An unknown identity is refused just like a uid
    // other than 0.
    std::optional<uid_t> uid = caller_uid(message);
    if (!uid)
        return ErrorReply{std::string(kErrorAccessDenied),
                          DaemonError::security("Cannot determine the caller's identity").display()};
    if (*uid != 0)
        return ErrorReply{std::string(kErrorAccessDenied),
                          DaemonError::security("Caller uid " + std::to_string(*uid) + " is not allowed to call " +
                                                std::string(method.name))
                              .display()};
    return std::nullopt;
}

// The checks run in the order existence, access, signature, so a caller without root gets the
// access error even when its arguments are wrong, and the body is not decoded for it.
int interface_call(sd_bus_message* message, std::string_view member, Daemon& daemon) {
    const Method* method = find_method(member);
    if (!method) return reply_unknown(message, kErrorUnknownMethod, "method", member);
    if (method->access == Access::RootOnly) {
        if (auto refusal = refuse_caller(message, *method)) return send_error(message, *refusal);
    }
    // Methods without arguments ignore whatever the call carries.
    if (!method->inputs.empty()) {
        // For InstallPackages the inputs "s" and "as" join to "sas", which the signature of the
        // message has to equal.
        std::string signature = method->input_signature();
        if (!sd_bus_message_has_signature(message, signature.c_str()))
            return invalid_arguments(message, kInterface, member, signature);
    }
    return method->handler(message, daemon);
}

int node_call(sd_bus_message* message, const Node& node, Daemon* daemon) {
    const char* interface_text = sd_bus_message_get_interface(message);
    std::string_view member = text_or_empty(sd_bus_message_get_member(message));
    // D-Bus lets a call omit its interface; such a call is refused here instead of being matched
    // by member name alone.
    if (!interface_text) return reply_error(message, kErrorFailed, "Missing interface");
    std::string_view interface = interface_text;
    // sd-bus answers Ping and GetMachineId itself.
    if (interface == kPeer) return 0;
    if (interface == kIntrospectable) {
        if (member != "Introspect") return reply_unknown(message, kErrorUnknownMethod, "method", member);
        // A string_view need not end in a null byte, so it is copied to get a C string.
        std::string document(node.document);
        sd_bus_reply_method_return(message, "s", document.c_str());
        return 1;
    }
    if (interface == kProperties) return properties_call(message, member, node);
    // The daemon pointer is null for parent nodes and is dereferenced only behind has_interface,
    // so a Node with that flag set must come with a daemon.
    if (node.has_interface && interface == kInterface) return interface_call(message, member, *daemon);
    return reply_unknown(message, kErrorUnknownInterface, "interface", interface);
}

std::string document_with(std::string_view body) {
    std::string out(kDocumentStart);
    out += kStandardInterfaces;
    out += body;
    out += kDocumentEnd;
    return out;
}

}  // namespace

std::string object_introspection() {
    std::string element;
    // Level 2 lines the element up with the standard interfaces before it.
    write_introspection_xml(element, 2);
    return document_with(element);
}

// An empty result means that the path is none of the parents; fallback_callback relies on this to
// detect unknown objects.
std::string parent_introspection(std::string_view path) {
    for (const Parent& parent : kParents)
        if (parent.path == path) return document_with("  <node name=\"" + std::string(parent.child) + "\"/>\n");
    return {};
}

int object_callback(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // Built on the first call and reused, as the method table does not change.
    static const std::string document = object_introspection();
    // userdata must be the Daemon pointer given at registration.
    return node_call(message, {true, document}, static_cast<Daemon*>(userdata));
}

int fallback_callback(sd_bus_message* message, void*, sd_bus_error*) {
    std::string_view path = text_or_empty(sd_bus_message_get_path(message));
    // Tested before the path, so that Peer calls are left to sd-bus even on paths that name no
    // node.
    if (text_or_empty(sd_bus_message_get_interface(message)) == kPeer) return 0;
    std::string document = parent_introspection(path);
    if (document.empty()) return reply_unknown(message, kErrorUnknownObject, "object", path);
    return node_call(message, {false, document}, nullptr);
}

}  // namespace quillond::dbus
