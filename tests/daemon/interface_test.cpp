// The interface on a private bus, through sd-bus and the command-line clients.

#include <gtest/gtest.h>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

// The text starts right after the opening parenthesis because a raw string keeps every newline and
// space, and the tests compare it exactly. The object and its parent paths share this block.
const std::string kStandardInterfaces = R"(  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping">
    </method>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)";

// Leaves the node element open; each test appends the interfaces or child nodes and then the
// closing tag.
const std::string kDocumentStart = R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
)";

// The XML comments are part of the expected text, so changing one changes the document. Input
// arguments carry names and outputs do not. A method added to or altered in the daemon's interface
// has to be mirrored here, in the same order and indentation.
const std::string kOurInterface = R"(  <interface name="org.cobaltforge.quillon1">
    <!--
     Get daemon version
     -->
    <method name="GetVersion">
      <arg type="s" direction="out"/>
    </method>
    <!--
     Get daemon status
     -->
    <method name="GetStatus">
      <arg type="s" direction="out"/>
    </method>
    <!--
     Start a new transaction
     -->
    <method name="StartTransaction">
      <arg name="transaction_type" type="s" direction="in"/>
      <arg type="s" direction="out"/>
    </method>
    <!--
     Get transaction status
     -->
    <method name="GetTransactionStatus">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg type="s" direction="out"/>
    </method>
    <!--
     Install packages
     -->
    <method name="InstallPackages">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg name="packages" type="as" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Remove packages
     -->
    <method name="RemovePackages">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg name="packages" type="as" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Upgrade system
     -->
    <method name="Upgrade">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Rollback system
     -->
    <method name="Rollback">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Deploy new deployment
     -->
    <method name="Deploy">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg name="refspec" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Rebase system
     -->
    <method name="Rebase">
      <arg name="transaction_id" type="s" direction="in"/>
      <arg name="refspec" type="s" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <!--
     Reload daemon
     -->
    <method name="Reload">
      <arg type="b" direction="out"/>
    </method>
    <!--
     Shutdown daemon
     -->
    <method name="Shutdown">
      <arg type="b" direction="out"/>
    </method>
  </interface>
)";

const char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
const char kProperties[] = "org.freedesktop.DBus.Properties";

class Interface : public DaemonTest {
protected:
    // Sends a call with the path and interface chosen by the test, so that wrong ones can be
    // tried. A nullopt interface stands for a call without that header field, and append writes
    // the arguments into the message body; left empty, it adds none.
    Reply on(const std::string& path, std::optional<std::string> interface, const std::string& member,
             const std::function<void(sd_bus_message*)>& append = {}) {
        return client().call_raw(kBusName, path, std::move(interface), member, append);
    }
    std::size_t log_size() { return log().size(); }
};

// Uses EXPECT rather than ASSERT, so one wrong reply reports its name and its message together and
// a calling loop goes on to its next case.
void expect_error(const Reply& reply, const std::string& name, const std::string& message) {
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_name(), name);
    EXPECT_EQ(reply.error_message(), message);
}

TEST_F(Interface, IntrospectionOfTheObjectIsTheWholeDocument) {
    auto reply = on(kObjectPath, kIntrospectable, "Introspect");
    // Exact equality over the joined pieces also catches an extra interface, a reordered method or
    // a change in whitespace, which a search for single elements would miss.
    EXPECT_EQ(reply.text(), kDocumentStart + kStandardInterfaces + kOurInterface + "</node>\n");
}

TEST_F(Interface, ParentPathsIntrospectAsNodesWithTheirChild) {
    struct Case {
        std::string path, child;
    } cases[] = {{"/", "org"}, {"/org", "cobaltforge"}, {"/org/cobaltforge", "quillon1"}};
    // A parent lists only the next path segment, not the full path: "/org" yields a node named
    // "cobaltforge". The daemon's own interface must be absent there, as only the standard ones
    // precede the child.
    for (const auto& c : cases) {
        auto reply = on(c.path, kIntrospectable, "Introspect");
        EXPECT_EQ(reply.text(), kDocumentStart + kStandardInterfaces + "  <node name=\"" + c.child + "\"/>\n</node>\n")
            << c.path;
    }
    // busctl walks the tree from "/" by these documents.
    auto tree = busctl({"tree", kBusName});
    EXPECT_NE(tree.stdout_data.find("/org/cobaltforge/quillon1"), std::string::npos) << tree.stdout_data;
}

TEST_F(Interface, GetVersionThroughEveryClient) {
    auto plain = busctl({"call", kBusName, kObjectPath, kInterface, "GetVersion"});
    EXPECT_EQ(plain.stdout_data, "s \"0.1.0\"\n") << plain.stderr_data;
    // The signature "sb" announces a string and a boolean that GetVersion does not take; the reply
    // must be the same as without them.
    auto extra = busctl({"call", kBusName, kObjectPath, kInterface, "GetVersion", "sb", "extra", "true"});
    EXPECT_EQ(extra.stdout_data, "s \"0.1.0\"\n") << extra.stderr_data;

    auto g = gdbus({"call", "--dest", kBusName, "--object-path", kObjectPath, "--method",
                    std::string(kInterface) + ".GetVersion"});
    // Each client prints the same reply in its own notation: here a tuple with a trailing comma,
    // above a type letter and a quoted string.
    EXPECT_EQ(g.stdout_data, "('0.1.0',)\n") << g.stderr_data;

    // The first round sends no arguments, the second a string and an int32 that must be ignored.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"string:extra", "int32:7"}}) {
        std::vector<std::string> argv = {"--print-reply", "--dest=" + std::string(kBusName), kObjectPath,
                                         std::string(kInterface) + ".GetVersion"};
        // dbus-send reads message arguments after the member name, so they go at the end.
        argv.insert(argv.end(), args.begin(), args.end());
        auto d = dbus_send(argv);
        // Searches instead of comparing, because dbus-send prints a header line about the reply
        // before the value.
        EXPECT_NE(d.stdout_data.find("\n   string \"0.1.0\"\n"), std::string::npos) << d.stdout_data << d.stderr_data;
    }
    EXPECT_EQ(call("GetVersion", std::vector<std::string>{"a"}).text(), "0.1.0");
}

TEST_F(Interface, MembersMatchExactly) {
    // Covers a difference in case, a name one letter short, one a letter too long, and a member
    // that exists only on another interface.
    for (std::string member : {"getversion", "GETVERSION", "GetVersio", "GetVersionX", "Introspect"})
        expect_error(call(member), "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method '" + member + "'");
    // Through a real client too: the message names the member as sent.
    auto r = busctl({"call", kBusName, kObjectPath, kInterface, "getversion"});
    EXPECT_EQ(r.stderr_data, "Call failed: Unknown method 'getversion'\n");
}

TEST_F(Interface, UnknownPathsAndInterfaces) {
    // Includes a path below the object and one below an existing parent, so neither a prefix match
    // nor a known parent is enough. Introspection is refused on these paths as well, although the
    // real parents answer it.
    for (std::string path : {"/org/cobaltforge/quillon1/child", "/org/cobaltforge/quillon2", "/x", "/org/x"}) {
        expect_error(on(path, kInterface, "GetVersion"), "org.freedesktop.DBus.Error.UnknownObject",
                     "Unknown object '" + path + "'");
        expect_error(on(path, kIntrospectable, "Introspect"), "org.freedesktop.DBus.Error.UnknownObject",
                     "Unknown object '" + path + "'");
    }
    // With a known path the error moves on to the interface, and with a known interface, as in the
    // last check, to the member. The three error names tell a client which part of the address was
    // wrong.
    expect_error(on(kObjectPath, "org.cobaltforge.quillon2", "GetVersion"),
                 "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface 'org.cobaltforge.quillon2'");
    // The parents do not carry the interface.
    expect_error(on("/org/cobaltforge", kInterface, "GetVersion"), "org.freedesktop.DBus.Error.UnknownInterface",
                 "Unknown interface 'org.cobaltforge.quillon1'");
    expect_error(on(kObjectPath, kIntrospectable, "Introspection"), "org.freedesktop.DBus.Error.UnknownMethod",
                 "Unknown method 'Introspection'");
}

TEST_F(Interface, CallWithoutInterfaceField) {
    // D-Bus allows a method call to omit the interface, but here it is refused even though the
    // member exists on the object, and likewise for Introspect on the root path.
    expect_error(on(kObjectPath, std::nullopt, "GetVersion"), "org.freedesktop.DBus.Error.Failed",
                 "Missing interface");
    expect_error(on("/", std::nullopt, "Introspect"), "org.freedesktop.DBus.Error.Failed", "Missing interface");
}

TEST_F(Interface, PeerIsAnsweredByTheLibrary) {
    EXPECT_TRUE(on(kObjectPath, "org.freedesktop.DBus.Peer", "Ping").ok());
    auto id = on(kObjectPath, "org.freedesktop.DBus.Peer", "GetMachineId");
    std::string machine = id.text();
    // The length and the character check together require a machine id of exactly 32 lowercase
    // hexadecimal digits.
    EXPECT_EQ(machine.size(), 32u);
    EXPECT_EQ(machine.find_first_not_of("0123456789abcdef"), std::string::npos) << machine;
}

TEST_F(Interface, NoProperties) {
    // Builds an appender that writes the given strings in order. The inner lambda captures the
    // vector by copy, since it runs after this call has returned and the parameter is gone.
    auto strings = [](std::vector<std::string> values) {
        return [values](sd_bus_message* m) {
            for (const auto& v : values) append_arg(m, v);
        };
    };
    expect_error(on(kObjectPath, kProperties, "Get", strings({kInterface, "Version"})),
                 "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property 'Version'");
    expect_error(on(kObjectPath, kProperties, "Set",
                    [](sd_bus_message* m) {
                        append_arg(m, std::string(kInterface));
                        append_arg(m, std::string("Version"));
                        // The variant takes the type of its content first and then the value,
                        // which completes the "ssv" arguments that Set expects.
                        sd_bus_message_append(m, "v", "s", "9.9.9");
                    }),
                 "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property 'Version'");
    auto all = on(kObjectPath, kProperties, "GetAll", strings({kInterface}));
    ASSERT_TRUE(all.ok()) << all;
    // GetAll succeeds where Get fails: an interface without properties is answered with a
    // dictionary that has the right type and no entries.
    EXPECT_EQ(all.signature(), "a{sv}");
    sd_bus_message* body = all.message();
    // The array must be entered before the end test, because sd_bus_message_at_end with 0 asks
    // about the current container. A result of 1 right after entering means the array is empty.
    ASSERT_GT(sd_bus_message_enter_container(body, 'a', "{sv}"), 0);
    EXPECT_EQ(sd_bus_message_at_end(body, 0), 1);

    // The interface name is checked too, so a foreign one gives a different error from a missing
    // property.
    expect_error(on(kObjectPath, kProperties, "Get", strings({"org.example.Other", "X"})),
                 "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface 'org.example.Other'");
    // Only one of the two strings is sent, so the signature 's' is reported against the expected
    // 'ss'.
    expect_error(on(kObjectPath, kProperties, "Get", strings({kInterface})),
                 "org.freedesktop.DBus.Error.InvalidArgs",
                 "Invalid arguments 's' to call org.freedesktop.DBus.Properties.Get(), expecting 'ss'.");
    auto cli = busctl({"get-property", kBusName, kObjectPath, kInterface, "Version"});
    EXPECT_NE(cli.stderr_data.find("Unknown property 'Version'"), std::string::npos) << cli.stderr_data;
    // The refused Set to "9.9.9" must leave the reported value as it was.
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
}

TEST_F(Interface, ReloadAndShutdownLogAndKeepServing) {
    struct Case {
        std::string member, message;
    } cases[] = {{"Reload", "Reloading daemon"}, {"Shutdown", "Shutting down daemon"}};
    for (const auto& c : cases) {
        // The log keeps growing from case to case, so its earlier content is kept and cut off
        // below, leaving just the lines this case added.
        auto before = log();
        EXPECT_TRUE(call(c.member).boolean());
        // Extra arguments are ignored here too, and this second call must log its own line, so two
        // lines are expected.
        EXPECT_TRUE(call(c.member, std::string("ignored"), true).boolean());
        std::string added = log().substr(before.size());
        auto nl = added.find('\n');
        ASSERT_NE(nl, std::string::npos) << added;
        EXPECT_TRUE(is_log_line(added.substr(0, nl), " INFO", "quillon::daemon::dbus", c.message)) << added;
        // The rest after the first newline still ends in its own newline, so the expected message
        // carries one, unlike the first line.
        EXPECT_TRUE(is_log_line(added.substr(nl + 1), " INFO", "quillon::daemon::dbus", c.message + "\n")) << added;
    }
    // Both members return true and log, but neither ends the service: after Shutdown the daemon
    // must still answer, run and own its bus name.
    EXPECT_EQ(call("GetVersion").text(), "0.1.0");
    EXPECT_TRUE(daemon().running());
    EXPECT_TRUE(client().name_has_owner(kBusName));
}

TEST_F(Interface, ArgumentsThatDoNotDecodeChangeNothing) {
    struct Case {
        // sent is the signature that append produces, and expected is the one the method declares;
        // both appear in the error text. Sending "ss" to InstallPackages gives "Invalid arguments
        // 'ss' to call org.cobaltforge.quillon1.InstallPackages(), expecting 'sas'." Unlike the
        // members without inputs, these methods also refuse a surplus argument, as the "sass" case
        // shows.
        std::string member, sent, expected;
        std::function<void(sd_bus_message*)> append;
    } cases[] = {
        {"InstallPackages", "ss", "sas",
         [](sd_bus_message* m) { sd_bus_message_append(m, "ss", "id", "vim"); }},
        {"InstallPackages", "s", "sas", [](sd_bus_message* m) { sd_bus_message_append(m, "s", "id"); }},
        {"InstallPackages", "sass", "sas",
         [](sd_bus_message* m) { sd_bus_message_append(m, "sass", "id", 1, "vim", "x"); }},
        {"Upgrade", "i", "s", [](sd_bus_message* m) { sd_bus_message_append(m, "i", 7); }},
        {"StartTransaction", "", "s", {}},
        {"GetTransactionStatus", "as", "s", [](sd_bus_message* m) { sd_bus_message_append(m, "as", 1, "x"); }},
        {"Deploy", "s", "ss", [](sd_bus_message* m) { sd_bus_message_append(m, "s", "id"); }},
    };
    auto before = log();
    for (const auto& c : cases) {
        expect_error(on(kObjectPath, kInterface, c.member, c.append), "org.freedesktop.DBus.Error.InvalidArgs",
                     "Invalid arguments '" + c.sent + "' to call org.cobaltforge.quillon1." + c.member +
                         "(), expecting '" + c.expected + "'.");
    }
    // Compared once after the loop: a single line logged by any refused call would show that it
    // had got past argument decoding.
    EXPECT_EQ(log(), before);
}

}  // namespace
