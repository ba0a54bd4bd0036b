// Malformed and hostile calls: each is answered as it should be, changes
// nothing it must not, and leaves the daemon answering the next caller.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

const char kProperties[] = "org.freedesktop.DBus.Properties";

// Length of the one complete type at the front of `signature`.
std::size_t complete_type(std::string_view signature) {
    if (signature.empty()) return 0;
    if (signature[0] == 'a') return 1 + complete_type(signature.substr(1));
    if (signature[0] == '(' || signature[0] == '{') {
        std::size_t at = 1;
        while (at < signature.size() && signature[at] != ')' && signature[at] != '}')
            at += complete_type(signature.substr(at));
        return at + 1;
    }
    return 1;
}

// Appends one sample value of each complete type in `signature`; every
// string is `text`.
void append_sample(sd_bus_message* m, std::string_view signature, const std::string& text) {
    while (!signature.empty()) {
        std::size_t length = complete_type(signature);
        std::string type(signature.substr(0, length));
        signature.remove_prefix(length);
        switch (type[0]) {
            case 's': sd_bus_message_append_basic(m, 's', text.c_str()); break;
            case 'o': sd_bus_message_append_basic(m, 'o', "/x"); break;
            case 'b': append_arg(m, true); break;
            case 'i': append_arg(m, std::int32_t{7}); break;
            case 'y': {
                std::uint8_t byte = 1;
                sd_bus_message_append_basic(m, 'y', &byte);
                break;
            }
            case 'v':
                sd_bus_message_open_container(m, 'v', "s");
                append_sample(m, "s", text);
                sd_bus_message_close_container(m);
                break;
            case 'a':
                sd_bus_message_open_container(m, 'a', type.c_str() + 1);
                append_sample(m, type.substr(1), text);
                sd_bus_message_close_container(m);
                break;
            case '(':
            case '{': {
                std::string contents = type.substr(1, type.size() - 2);
                sd_bus_message_open_container(m, type[0] == '(' ? 'r' : 'e', contents.c_str());
                append_sample(m, contents, text);
                sd_bus_message_close_container(m);
                break;
            }
            default: FAIL() << "no sample for " << type;
        }
    }
}

struct Signature {
    std::string member, inputs;
};

// The interface's methods with input arguments.
const Signature kTaking[] = {
    {"StartTransaction", "s"}, {"GetTransactionStatus", "s"}, {"InstallPackages", "sas"},
    {"RemovePackages", "sas"}, {"Upgrade", "s"},              {"Rollback", "s"},
    {"Deploy", "ss"},          {"Rebase", "ss"},
};

// Signatures that are not `inputs`: none, one short, the first or the last
// argument of another type, one too many.
std::vector<std::string> wrong_signatures(const std::string& inputs) {
    std::vector<std::string> types;
    for (std::string_view rest = inputs; !rest.empty();) {
        std::size_t length = complete_type(rest);
        types.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    auto other = [](const std::string& type) { return type == "s" ? std::string("i") : std::string("ai"); };
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& part : parts) out += part;
        return out;
    };
    std::vector<std::string> out = {""};
    if (types.size() > 1) out.push_back(join({types.begin(), types.end() - 1}));
    auto first = types, last = types;
    first.front() = other(first.front());
    last.back() = last.back() == "s" ? "o" : other(last.back());
    out.push_back(join(first));
    if (types.size() > 1) out.push_back(join(last));
    out.push_back(inputs + "s");
    out.push_back(inputs + "a{sv}");
    return out;
}

class HostileCalls : public DaemonTest {
protected:
    Reply send(const std::string& path, std::optional<std::string> interface, const std::string& member,
               const std::string& signature, const std::string& text) {
        return client().call_raw(kBusName, path, std::move(interface), member,
                                 [&](sd_bus_message* m) { append_sample(m, signature, text); });
    }
    Reply send(const std::string& member, const std::string& signature, const std::string& text = "x") {
        return send(kObjectPath, kInterface, member, signature, text);
    }
    void expect_still_answering(const std::string& after) {
        Reply version = call("GetVersion");
        ASSERT_TRUE(version.ok() && version.signature() == "s") << "after " << after << ": " << version;
        EXPECT_EQ(version.text(), "0.1.0") << "after " << after;
    }
};

TEST_F(HostileCalls, WrongSignaturesForEveryMethodWithArguments) {
    // Every string sent is a pending id, which must stay pending.
    std::string id = call("StartTransaction", std::string("install")).text();
    auto before = log();
    int sent = 0;
    for (const auto& method : kTaking) {
        for (const auto& signature : wrong_signatures(method.inputs)) {
            SCOPED_TRACE(method.member + " with '" + signature + "'");
            Reply reply = send(method.member, signature, id);
            EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
            EXPECT_EQ(reply.error_message(), "Invalid arguments '" + signature + "' to call " + kInterface + "." +
                                                 method.member + "(), expecting '" + method.inputs + "'.");
            expect_still_answering(method.member);
            ++sent;
        }
    }
    EXPECT_GE(sent, 8 * 5);
    EXPECT_EQ(log(), before);
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
    EXPECT_TRUE(stubs().calls("apt-get").empty());
    EXPECT_EQ(stubs().calls("ostree"), std::vector<std::vector<std::string>>{{"--version"}}) << "only the start-up probe";
}

TEST_F(HostileCalls, MethodsWithoutArgumentsIgnoreWhateverIsSent) {
    struct Case {
        std::string member;
        std::string answer;  // "s:<text>" or "b:true"
    } cases[] = {{"GetVersion", "s:0.1.0"}, {"Reload", "b:true"}, {"Shutdown", "b:true"}};
    for (const auto& c : cases) {
        for (std::string signature : {"s", "sb", "as", "a{sv}", "i", "(si)", "ssssssss", "v"}) {
            SCOPED_TRACE(c.member + " with '" + signature + "'");
            Reply reply = send(c.member, signature, "ignored");
            ASSERT_TRUE(reply.ok()) << reply;
            if (c.answer[0] == 's')
                EXPECT_EQ(reply.text(), c.answer.substr(2));
            else
                EXPECT_TRUE(reply.boolean());
            expect_still_answering(c.member);
        }
    }
}

TEST_F(HostileCalls, AddressingFaultsAndProperties) {
    struct Case {
        std::string what, path;
        std::optional<std::string> interface;
        std::string member, signature, error_name, error_message;
    } cases[] = {
        {"no interface field", kObjectPath, std::nullopt, "GetVersion", "", "org.freedesktop.DBus.Error.Failed",
         "Missing interface"},
        {"no interface field, with arguments", kObjectPath, std::nullopt, "StartTransaction", "s",
         "org.freedesktop.DBus.Error.Failed", "Missing interface"},
        {"unknown path", "/org/cobaltforge/quillon1/x", kInterface, "GetVersion", "",
         "org.freedesktop.DBus.Error.UnknownObject", "Unknown object '/org/cobaltforge/quillon1/x'"},
        {"unknown path below the root", "/a/b/c/d/e", kInterface, "StartTransaction", "s",
         "org.freedesktop.DBus.Error.UnknownObject", "Unknown object '/a/b/c/d/e'"},
        {"unknown interface", kObjectPath, "org.cobaltforge.quillon1.x", "GetVersion", "",
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface 'org.cobaltforge.quillon1.x'"},
        {"unknown member", kObjectPath, kInterface, "GetVersion2", "s", "org.freedesktop.DBus.Error.UnknownMethod",
         "Unknown method 'GetVersion2'"},
        {"member in other case", kObjectPath, kInterface, "starttransaction", "s",
         "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method 'starttransaction'"},
        {"property get", kObjectPath, kProperties, "Get", "ss", "org.freedesktop.DBus.Error.UnknownProperty",
         "Unknown property 'org.cobaltforge.quillon1'"},
        {"property set", kObjectPath, kProperties, "Set", "ssv", "org.freedesktop.DBus.Error.UnknownProperty",
         "Unknown property 'org.cobaltforge.quillon1'"},
        {"property get with a wrong signature", kObjectPath, kProperties, "Get", "sv",
         "org.freedesktop.DBus.Error.InvalidArgs",
         "Invalid arguments 'sv' to call org.freedesktop.DBus.Properties.Get(), expecting 'ss'."},
        {"property get-all with a wrong signature", kObjectPath, kProperties, "GetAll", "",
         "org.freedesktop.DBus.Error.InvalidArgs",
         "Invalid arguments '' to call org.freedesktop.DBus.Properties.GetAll(), expecting 's'."},
        {"unknown properties member", kObjectPath, kProperties, "GetEverything", "s",
         "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method 'GetEverything'"},
    };
    auto before = log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every string sent is the interface name, so Get and Set name our interface.
        Reply reply = send(c.path, c.interface, c.member, c.signature, kInterface);
        EXPECT_EQ(reply.error_name(), c.error_name);
        EXPECT_EQ(reply.error_message(), c.error_message);
        expect_still_answering(c.what);
    }
    Reply all = send(kObjectPath, kProperties, "GetAll", "s", kInterface);
    ASSERT_TRUE(all.ok()) << all;
    EXPECT_EQ(all.signature(), "a{sv}");
    sd_bus_message* body = all.message();
    ASSERT_GT(sd_bus_message_enter_container(body, 'a', "{sv}"), 0);
    EXPECT_EQ(sd_bus_message_at_end(body, 0), 1);
    expect_still_answering("GetAll");
    EXPECT_EQ(log(), before);
}

TEST_F(HostileCalls, LongAndStrangeTextsComeBackWhole) {
    std::string strange = "-x\n\"quoted\"\t'single' \\ $(reboot) \xe2\x80\xae caf\xc3\xa9";
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
    for (const std::string& text : {strange, big, strange + big}) {
        Reply start = call("StartTransaction", text);
        EXPECT_EQ(start.error_message(), "Invalid transaction type: Configuration error: Unknown transaction type: " + text);
        Reply status = call("GetTransactionStatus", text);
        EXPECT_EQ(status.error_message(), "Transaction error: Transaction error: Transaction " + text + " not found");
        expect_still_answering("a text of " + std::to_string(text.size()) + " bytes");
    }
}

// A caller that goes away with its calls unanswered: the replies have nowhere
// to go, and the daemon serves the next caller.
TEST_F(HostileCalls, CallerThatDisconnectsBeforeItsReplies) {
    constexpr int kBurst = 100;  // below the bus's limit of pending replies per connection
    {
        BusClient leaving(bus().address());
        for (int i = 0; i < kBurst; ++i) {
            sd_bus_message* m = nullptr;
            ASSERT_GE(sd_bus_message_new_method_call(leaving.bus(), &m, kBusName, kObjectPath, kInterface,
                                                     "StartTransaction"),
                      0);
            append_arg(m, "install");
            std::uint64_t cookie = 0;  // a cookie keeps the call one that expects a reply
            EXPECT_GE(sd_bus_send(leaving.bus(), m, &cookie), 0);
            sd_bus_message_unref(m);
        }
        ASSERT_GE(sd_bus_flush(leaving.bus()), 0);
    }
    for (int i = 0; i < 3; ++i) expect_still_answering("a caller left");
    std::string id = call("StartTransaction", std::string("remove")).text();
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
    EXPECT_TRUE(daemon().running());
}

}  // namespace
