// Malformed and hostile calls: each is answered as it should be, changes
// nothing it must not, and leaves the daemon answering the next caller.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "daemon/dbus/handler.hpp"
#include "support/bus_fixture.hpp"

using namespace testing_support;

namespace {

const char kProperties[] = "org.freedesktop.DBus.Properties";

// Length of the one complete type at the front of `signature`.
std::size_t complete_type(std::string_view signature) {
    // Stops the recursion when an 'a' has nothing after it, so a lone "a" counts as one character.
    if (signature.empty()) return 0;
    // An array is its 'a' plus the one complete type that follows: "a{sv}" gives 1 + 4 = 5, and
    // "sas" is split into "s" and "as".
    if (signature[0] == 'a') return 1 + complete_type(signature.substr(1));
    if (signature[0] == '(' || signature[0] == '{') {
        std::size_t at = 1;
        // Steps over whole members, so a nested bracket is consumed by the inner call and the loop
        // stops only at the bracket that closes this level. For "{sv}" the position goes 1, 2, 3.
        while (at < signature.size() && signature[at] != ')' && signature[at] != '}')
            at += complete_type(signature.substr(at));
        // Counts the closing bracket without looking at it, so the brackets in the signature must
        // balance.
        return at + 1;
    }
    return 1;
}

// Appends one sample value of each complete type in `signature`; every
// string is `text`.
void append_sample(sd_bus_message* m, std::string_view signature, const std::string& text) {
    while (!signature.empty()) {
        std::size_t length = complete_type(signature);
        // A copy of its own, because the container calls below need a null-terminated string and a
        // string_view into the middle of a signature does not end at its type.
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
                // A variant carries its own signature, chosen here as "s", so the caller's text
                // also travels inside it.
                sd_bus_message_open_container(m, 'v', "s");
                append_sample(m, "s", text);
                sd_bus_message_close_container(m);
                break;
            case 'a':
                // The array is opened with the element type, which is the type without its leading
                // 'a'. The recursion then appends exactly one element: "as" becomes an array
                // holding just the text.
                sd_bus_message_open_container(m, 'a', type.c_str() + 1);
                append_sample(m, type.substr(1), text);
                sd_bus_message_close_container(m);
                break;
            case '(':
            case '{': {
                // Drops the outer brackets, since sd-bus wants only the members of a struct or
                // dictionary entry: "{sv}" is opened as 'e' with contents "sv".
                std::string contents = type.substr(1, type.size() - 2);
                sd_bus_message_open_container(m, type[0] == '(' ? 'r' : 'e', contents.c_str());
                append_sample(m, contents, text);
                sd_bus_message_close_container(m);
                break;
            }
            // FAIL marks the test as failed and returns from this level only. A new signature in a
            // test that uses another basic type needs its own case above.
            default: FAIL() << "no sample for " << type;
        }
    }
}

// Pairs a method with the input signature that the daemon is expected to quote in its InvalidArgs
// message, so the text must match exactly.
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
    // Splits the inputs into complete types first, so that an array such as "as" is dropped or
    // replaced as a unit. The inputs must hold at least one type, because front() and back() are
    // used below.
    std::vector<std::string> types;
    for (std::string_view rest = inputs; !rest.empty();) {
        std::size_t length = complete_type(rest);
        types.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    // Always yields a different type: "s" becomes "i" and everything else becomes "ai". This fits
    // the inputs in kTaking, whose types are only "s" and "as".
    auto other = [](const std::string& type) { return type == "s" ? std::string("i") : std::string("ai"); };
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& part : parts) out += part;
        return out;
    };
    std::vector<std::string> out = {""};
    // With a single argument, one short is the empty signature already in the list, so it is added
    // only for two or more.
    if (types.size() > 1) out.push_back(join({types.begin(), types.end() - 1}));
    auto first = types, last = types;
    first.front() = other(first.front());
    // A string is replaced by an object path here. D-Bus marshals both the same way, so only the
    // type code tells them apart and the daemon has to compare signatures, not just read the body.
    last.back() = last.back() == "s" ? "o" : other(last.back());
    out.push_back(join(first));
    // With a single argument the first is also the last, and one replacement is enough. "s"
    // therefore gives four signatures ("", "i", "ss", "sa{sv}") and "ss" gives six ("", "s", "is",
    // "so", "sss", "ssa{sv}").
    if (types.size() > 1) out.push_back(join(last));
    out.push_back(inputs + "s");
    out.push_back(inputs + "a{sv}");
    return out;
}

// Adds raw sending to the daemon fixture: send() builds a body from any signature, matching the
// method or not, while the other helpers use call() to look at the daemon from an ordinary client
// afterwards.
class HostileCalls : public DaemonTest {
protected:
    // An empty optional as the interface sends the call without that header field, which is
    // different from naming an unknown interface.
    Reply send(const std::string& path, std::optional<std::string> interface, const std::string& member,
               const std::string& signature, const std::string& text) {
        return client().call_raw(kBusName, path, std::move(interface), member,
                                 [&](sd_bus_message* m) { append_sample(m, signature, text); });
    }
    Reply send(const std::string& member, const std::string& signature, const std::string& text = "x") {
        return send(kObjectPath, kInterface, member, signature, text);
    }
    // Gives the error text when the query fails, so a comparison with "pending" or "completed"
    // fails with the daemon's own message in the output.
    std::string state(const std::string& id) {
        Reply reply = call("GetTransactionStatus", id);
        return reply.ok() ? reply.text() : reply.error_message();
    }
    // The daemon reports the count as a JSON string, not a number, so callers compare it with "0".
    std::string active() {
        return nlohmann::json::parse(call("GetStatus").text()).at("active_transactions").get<std::string>();
    }
    // Run after each odd call to show that the daemon survived it. The assertion leaves only this
    // helper, so the calling test carries on with its next case.
    void expect_still_answering(const std::string& after) {
        Reply version = call("GetVersion");
        ASSERT_TRUE(version.ok() && version.signature() == "s") << "after " << after << ": " << version;
        EXPECT_EQ(version.text(), "0.1.0") << "after " << after;
    }
};

// Sends each wrong signature to each method in kTaking and expects a refusal before anything
// happens: no log line, no state change and no program started.
TEST_F(HostileCalls, WrongSignaturesForEveryMethodWithArguments) {
    // Every string sent is a pending id, which must stay pending.
    std::string id = call("StartTransaction", std::string("install")).text();
    // Taken after the transaction is started, so the comparison at the end covers only the refused
    // calls and the GetVersion calls between them.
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
    // Guards against loops that silently run too little. Four methods take one argument and get 4
    // signatures each, four take two and get 6 each: 16 + 24 = 40.
    EXPECT_GE(sent, 8 * 5);
    EXPECT_EQ(log(), before);
    EXPECT_EQ(call("GetTransactionStatus", id).text(), "pending");
    EXPECT_TRUE(stubs().calls("apt-get").empty());
    EXPECT_EQ(stubs().calls("ostree"), std::vector<std::vector<std::string>>{{"--version"}}) << "only the start-up probe";
}

// Unlike methods with inputs, these accept a body of any type and answer as if it were empty.
// Shutdown is among them: it replies true, and the same daemon must still answer GetVersion
// afterwards.
TEST_F(HostileCalls, MethodsWithoutArgumentsIgnoreWhateverIsSent) {
    // Leaves one transaction pending, so that the status check below expects a count of "1" and
    // not an idle daemon's count.
    call("StartTransaction", std::string("install"));
    auto is_text = [](std::string expected) {
        // The expected text is captured by value, because the returned check outlives this
        // function's parameter.
        return [expected](const Reply& reply) { EXPECT_EQ(reply.text(), expected); };
    };
    auto is_true = [](const Reply& reply) { EXPECT_TRUE(reply.boolean()); };
    auto is_status = [](const Reply& reply) {
        auto status = nlohmann::json::parse(reply.text());
        EXPECT_EQ(status.at("active_transactions"), "1");
        EXPECT_EQ(status.at("apt"), "needs_update");
    };
    struct Case {
        std::string member;
        std::function<void(const Reply&)> check;
    } cases[] = {{"GetVersion", is_text("0.1.0")}, {"GetStatus", is_status}, {"Reload", is_true}, {"Shutdown", is_true}};
    for (const auto& c : cases) {
        for (std::string signature : {"s", "sb", "as", "a{sv}", "i", "(si)", "ssssssss", "v"}) {
            SCOPED_TRACE(c.member + " with '" + signature + "'");
            Reply reply = send(c.member, signature, "ignored");
            ASSERT_TRUE(reply.ok()) << reply;
            c.check(reply);
            expect_still_answering(c.member);
        }
    }
}

// Each case gets one part of the address or the property call wrong and names the exact D-Bus
// error it should produce. None of them may reach the log.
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
    // GetAll is the one property call that succeeds: for the daemon's interface it returns a
    // dictionary of the right type with nothing in it.
    Reply all = send(kObjectPath, kProperties, "GetAll", "s", kInterface);
    ASSERT_TRUE(all.ok()) << all;
    EXPECT_EQ(all.signature(), "a{sv}");
    sd_bus_message* body = all.message();
    // The array must be entered before its end can be tested. At end straight after entering means
    // it has no elements.
    ASSERT_GT(sd_bus_message_enter_container(body, 'a', "{sv}"), 0);
    EXPECT_EQ(sd_bus_message_at_end(body, 0), 1);
    expect_still_answering("GetAll");
    EXPECT_EQ(log(), before);
}

// A text of up to 64 bytes comes back whole, whatever it holds; a longer one
// is cut to its first 64 bytes and an ellipsis.
TEST_F(HostileCalls, LongAndStrangeTexts) {
    // Holds a leading dash, a line break, a tab, both kinds of quote, a backslash, shell syntax, a
    // right-to-left override and an accented letter, 42 bytes in all, so it stays under the
    // 64-byte cut.
    std::string strange = "-x\n\"quoted\"\t'single' \\ $(reboot) \xe2\x80\xae caf\xc3\xa9";
    std::string big(1 << 20, 'x');
    // Puts a line break at index 0 and every 1000 bytes, so the part that is shown starts with one
    // too.
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
    struct Case {
        std::string sent, shown;
    } cases[] = {
        {strange, strange},
        {big, big.substr(0, 64) + "\u2026"},
        {strange + big, strange + big.substr(0, 64 - strange.size()) + "\u2026"},
    };
    // Protects the unsigned subtraction above, which would wrap if the strange text grew past 64
    // bytes. At 42 bytes, the third case shows 22 bytes of the big text, and the cut falls on an
    // ASCII character.
    ASSERT_LE(strange.size(), 64u);
    for (const auto& c : cases) {
        Reply start = call("StartTransaction", c.sent);
        EXPECT_EQ(start.error_message(),
                  "Invalid transaction type: Configuration error: Unknown transaction type: " + c.shown);
        Reply status = call("GetTransactionStatus", c.sent);
        EXPECT_EQ(status.error_message(),
                  "Transaction error: Transaction error: Transaction " + c.shown + " not found");
        expect_still_answering("a text of " + std::to_string(c.sent.size()) + " bytes");
    }
}

// A caller that goes away while its call runs, with more calls queued behind
// it: the running call is carried out, its reply has nowhere to go, and the
// daemon serves the next caller. The queued calls change the system, and the
// identity of a caller that has left can no longer be checked: they make no
// record.
TEST_F(HostileCalls, CallerThatDisconnectsBeforeItsReplies) {
    constexpr int kQueued = 100;  // below the bus's limit of pending replies per connection
    const auto started = stubs().dir() / "started", finished = stubs().dir() / "finished";
    // The stub leaves a file at its start and another at its end, half a second apart. They let
    // the test see that the removal is running and whether it was still running when the caller
    // left.
    stubs().set_script("apt-get", ": >'" + started.string() + "'\nsleep 0.5\n: >'" + finished.string() + "'");
    bool left_in_time = false;
    std::string id = call("StartTransaction", std::string("remove")).text();
    {
        BusClient leaving(bus().address());
        auto send_only = [&](const std::string& member, auto... args) {
            sd_bus_message* m = nullptr;
            ASSERT_GE(sd_bus_message_new_method_call(leaving.bus(), &m, kBusName, kObjectPath, kInterface,
                                                     member.c_str()),
                      0);
            (append_arg(m, args), ...);
            // The reply is never read here; the message reference is released below as soon as the
            // send has taken place.
            std::uint64_t cookie = 0;  // with a cookie the call is one that expects a reply
            EXPECT_GE(sd_bus_send(leaving.bus(), m, &cookie), 0);
            sd_bus_message_unref(m);
        };
        send_only("RemovePackages", id, std::vector<std::string>{"vim"});
        // Makes sure the call has been written out before the wait, and the wait makes sure the
        // daemon is busy in apt-get before anything is queued behind it.
        ASSERT_GE(sd_bus_flush(leaving.bus()), 0);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(started); })) << "the call did not reach apt-get";
        for (int i = 0; i < kQueued; ++i) send_only("StartTransaction", std::string("install"));
        // The bus handles a connection's messages in order: once it answers,
        // it has passed the queued calls on. The bus drops what a closed
        // connection sent and it had not yet handled.
        Reply id_of_bus = leaving.call_raw("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetId");
        ASSERT_TRUE(id_of_bus.ok()) << id_of_bus;
        // Checked last, just before the closing brace ends the client. If the stub has already
        // finished, the daemon may have taken up queued calls while the caller was still there.
        left_in_time = !std::filesystem::exists(finished);
    }
    expect_still_answering("a caller left");
    // Read once without polling, so this relies on the daemon having finished the removal by the
    // time it answers a later caller.
    EXPECT_EQ(state(id), "completed");
    EXPECT_EQ(stubs().calls("apt-get").size(), 1u);
    // On a slow machine some queued calls may have been handled for a caller still connected, and
    // each could rightly leave a pending transaction. The count is certain only if the caller left
    // in time.
    if (left_in_time) {
        EXPECT_EQ(active(), "0");
    }
    expect_still_answering("a caller left");
    EXPECT_TRUE(daemon().running());
}

// More names than one command line can hold: the start of apt-get fails, and
// that is the reply.
TEST_F(HostileCalls, TwoHundredThousandPackages) {
    // 10 MB of names: past the kernel's limit for arguments with any stack
    // limit (a quarter of it, at most 6 MB when the stack is unlimited).
    std::vector<std::string> packages;
    // Builds the list as the log shows it, quoted and separated by a comma and a space, like
    // ["package-0-xxx", "package-1-xxx"] with 40 x's in each name.
    std::string shown = "[";
    for (int i = 0; i < 200'000; ++i) {
        packages.push_back("package-" + std::to_string(i) + "-" + std::string(40, 'x'));
        shown += (i ? ", \"" : "\"") + packages.back() + "\"";
    }
    shown += "]";
    // Logged cut to its first 4096 bytes (all ASCII here) and an ellipsis.
    shown = shown.substr(0, 4096) + "\u2026";
    std::string id = call("StartTransaction", std::string("remove")).text();
    // Marks the end of the log after the transaction is started, so that the index counts only
    // lines from the removal.
    auto mark = daemon().log_lines().size();
    Reply reply = call("RemovePackages", id, packages);
    EXPECT_EQ(reply.error_name(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(reply.error_message(),
              "Package removal failed: System error: Failed to run apt-get remove: Argument list too long (os error 7)");
    EXPECT_EQ(state(id), "failed");
    // The program never started, so the stub has no call on record even though the daemon tried to
    // run it.
    EXPECT_TRUE(stubs().calls("apt-get").empty());
    auto lines = daemon().log_lines();
    // Exactly two new lines, both announcing the removal. The failure is told to the caller in the
    // reply and adds no line of its own.
    ASSERT_EQ(lines.size(), mark + 2);
    EXPECT_TRUE(is_log_line(lines[mark], " INFO", "quillon::daemon::dbus", "Removing packages: " + shown));
    EXPECT_TRUE(is_log_line(lines[mark + 1], " INFO", "quillon::daemon::apt", "Removing packages: " + shown));
    expect_still_answering("200 000 packages");
    EXPECT_EQ(active(), "0");
}


// Names and refspecs reach the stub as one argument each, whatever they hold.
// Package names are logged in their escaped form, one line per event (in
// groups whose form fits a log line whole); a refspec is logged with its
// control characters escaped, so that it cannot forge a line of its own.
TEST_F(HostileCalls, NamesAndRefspecsWithLineBreaksQuotesAndDashes) {
    // The shown forms are raw strings, so \n in them is a backslash and an n, as in the log. The
    // delimiter x is needed because "$(reboot)" contains a closing parenthesis followed by a
    // quote, which would end a plain raw string.
    struct Group {
        std::vector<std::string> names;
        std::string shown;
    } groups[] = {
        {{"-y", "--purge", "-", "--", "a\nb", "\"quoted\"", "'single'"},
         R"x(["-y", "--purge", "-", "--", "a\nb", "\"quoted\"", "'single'"])x"},
        {{"back\\slash", "tab\there", " lead", "$(reboot)"}, R"x(["back\\slash", "tab\there", " lead", "$(reboot)"])x"},
        {{"", "caf\xc3\xa9", "\xe2\x80\xae"}, R"x(["", "café", "\u{202e}"])x"},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group.shown);
        std::string id = call("StartTransaction", std::string("remove")).text();
        // Forgets calls from earlier rounds, so the comparison below can demand exactly one call.
        stubs().clear_calls("apt-get");
        auto before = log();
        EXPECT_TRUE(call("RemovePackages", id, group.names).boolean());
        // The "--" ends apt-get's options, so names such as "-y" or "--purge" after it are
        // operands. An empty name must also arrive, as an empty argument.
        std::vector<std::string> expected = {"remove", "-y", "--"};
        expected.insert(expected.end(), group.names.begin(), group.names.end());
        EXPECT_EQ(stubs().calls("apt-get"), std::vector<std::vector<std::string>>{expected});
        EXPECT_TRUE(events_are(log().substr(before.size()),
                               {{"quillon::daemon::dbus", "Removing packages: " + group.shown},
                                {"quillon::daemon::apt", "Removing packages: " + group.shown},
                                {"quillon::daemon::apt", "Packages removed successfully"},
                                {"quillon::daemon::dbus", "Packages removed successfully"}}));
        expect_still_answering("odd package names");
    }

    // The word serves both as the transaction type and as the ostree admin subcommand. The other
    // texts are the log messages in the order they appear, with the start message logged by both
    // the dbus and the ostree module.
    struct Method {
        std::string member, word, start, success, result;
    } methods[] = {
        {"Deploy", "deploy", "Deploying refspec: ", "Successfully deployed refspec: ", "Deployed refspec: "},
        {"Rebase", "rebase", "Rebasing to refspec: ", "Successfully rebased to refspec: ", "Rebased to refspec: "},
    };
    // Has the shape of a genuine log line. Sent after a line break, it would stand as a separate
    // event if the break were logged as it is; the expected form keeps it on the same line behind
    // a written-out \n.
    const std::string forged = "2025-01-01T00:00:00.000000Z  INFO quillond: forged";
    for (const auto& m : methods) {
        struct Refspec {
            std::string sent, logged;
        } refspecs[] = {{"-r", "-r"},
                        {"--os=other", "--os=other"},
                        {"ref\n" + forged, "ref\\n" + forged},
                        {"\"q\" 'x' $HOME", "\"q\" 'x' $HOME"},
                        {"", ""}};
        // Quotes stay as they are in a logged refspec, unlike in package names, and an empty
        // refspec leaves the message ending after its colon and space.
        for (const auto& [refspec, logged] : refspecs) {
            SCOPED_TRACE(m.member + " " + refspec);
            std::string tx = call("StartTransaction", m.word).text();
            stubs().clear_calls("ostree");
            auto mark = log();
            EXPECT_TRUE(call(m.member, tx, refspec).boolean());
            EXPECT_EQ(stubs().calls("ostree"),
                      (std::vector<std::vector<std::string>>{{"admin", m.word, "--sysroot", "/", "--", refspec}}));
            EXPECT_TRUE(events_are(log().substr(mark.size()), {{"quillon::daemon::dbus", m.start + logged},
                                                               {"quillon::daemon::ostree", m.start + logged},
                                                               {"quillon::daemon::ostree", m.success + logged},
                                                               {"quillon::daemon::dbus", m.result + logged}}));
            EXPECT_EQ(state(tx), "completed");
            expect_still_answering(m.member);
        }
    }
}

// Calls the function directly, without a daemon or a bus, with texts just below, at and just above
// the limit.
TEST(ReplyText, CutToWhatTheBusCarriesAtACharacterBoundary) {
    using quillond::dbus::fit_for_bus;
    using quillond::kMaxReplyText;
    // Exactly at the limit, so it must come back unchanged, while one more byte must be cut off.
    const std::string fits(kMaxReplyText, 'a');
    EXPECT_EQ(fit_for_bus(fits), fits);
    EXPECT_EQ(fit_for_bus(fits + "b"), fits);
    // A two-byte and a four-byte character across the limit go whole.
    EXPECT_EQ(fit_for_bus(fits.substr(1) + "\xc3\xa9"), fits.substr(1));
    // The text is two bytes over the limit and half of the last character would fit. The result is
    // two bytes shorter than the limit, because keeping that half would leave invalid UTF-8, which
    // a D-Bus string may not hold.
    EXPECT_EQ(fit_for_bus(fits.substr(2) + "\xf0\x9f\x93\x8a"), fits.substr(2));
    // Here the four-byte character ends exactly on the limit, so nothing is cut. This catches a
    // cut that drops a final multi-byte character without need.
    EXPECT_EQ(fit_for_bus(fits.substr(4) + "\xf0\x9f\x93\x8a"), fits.substr(4) + "\xf0\x9f\x93\x8a");
    EXPECT_EQ(fit_for_bus(""), "");
}

}  // namespace
