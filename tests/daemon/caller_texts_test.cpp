// A caller's text in a reply: whole up to 64 bytes, beyond that its first 64
// bytes, cut back to a character boundary, and "…". Root's refspec and
// package list in a log line: control characters escaped, then the same cut
// at 4 KiB.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/bus_fixture.hpp"
#include "support/proc_status.hpp"

using namespace testing_support;

namespace {

const std::string kProperties = "org.freedesktop.DBus.Properties";
// Three bytes in UTF-8, added after the cut and not counted in the 64, so a shortened text can
// take up to 67 bytes.
const std::string kEllipsis = "\u2026";

// One case: a label for failure traces, the text the caller sends and the form in which the daemon
// is expected to show it.
struct Shown {
    std::string what, sent, shown;
};

// Appends whole units until the length is reached, then trims the excess, so 1 000 000 bytes of a
// ten-byte unit are exactly 100 000 copies. The unit must not be empty, or the loop would not end,
// and should be ASCII, as the trim could split a longer character.
std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    out.resize(bytes);
    return out;
}

// Strings of any characters, as method arguments carry them.
std::vector<Shown> texts() {
    // The longest text of one-byte characters that is shown whole. The cases step around this
    // limit: 62 bytes and a four-byte character make 66, the character covers bytes 63 to 66, and
    // the cut falls back to 62. With 61 bytes and a three-byte character, the character ends
    // exactly at 64 and stays; the tail behind it is what gets dropped.
    const std::string x = std::string(64, 'x');
    const std::string big = repeat("0123456789", 1'000'000);
    return {
        {"64 bytes", x, x},
        {"64 bytes ending in a two-byte character", std::string(62, 'x') + "\u00e9", std::string(62, 'x') + "\u00e9"},
        {"65 bytes", x + "y", x + kEllipsis},
        {"a two-byte character across byte 64", std::string(63, 'x') + "\u00e9z", std::string(63, 'x') + kEllipsis},
        {"a four-byte character across byte 64", std::string(62, 'x') + "\U0001F4CA",
         std::string(62, 'x') + kEllipsis},
        {"a three-byte character that ends at byte 64", std::string(61, 'x') + "\u20actail",
         std::string(61, 'x') + "\u20ac" + kEllipsis},
        {"1 000 000 bytes", big, big.substr(0, 64) + kEllipsis},
    };
}

// Names in a message's header: ASCII, at most 255 bytes (`start` + letters).
std::vector<Shown> names(const std::string& start) {
    // `start` supplies what the header's grammar demands, such as the dot in an interface name,
    // and must not be longer than `bytes`, or the subtraction would wrap around. As the filler is
    // a single letter, name(64) is also the first 64 bytes of each longer name, so it serves as
    // the expected cut.
    auto name = [&](std::size_t bytes) { return start + std::string(bytes - start.size(), 'N'); };
    return {
        {"64 bytes", name(64), name(64)},
        {"65 bytes", name(65), name(64) + kEllipsis},
        {"255 bytes", name(255), name(64) + kEllipsis},
    };
}

// Get and Set name a property, GetAll does not; Set gives a value.
Reply properties(BusClient& client, const std::string& member, const std::string& interface,
                 const std::string& property = "p") {
    return client.call_raw(kBusName, kObjectPath, kProperties, member, [&](sd_bus_message* m) {
        append_arg(m, interface);
        // The body's signature is thus "s" for GetAll, "ss" for Get and "ssv" for Set, which lets
        // the call pass the argument check so that the name in it is what gets refused. The
        // default "p" serves the cases whose text is the interface.
        if (member != "GetAll") append_arg(m, property);
        if (member == "Set") sd_bus_message_append(m, "v", "s", "value");
    });
}

// Calls `member` with one int32 argument for each character of the text, so
// that the text is the call's signature.
std::function<Reply(BusClient&, const std::string&)> with_ints(std::string interface, std::string member) {
    // Captures by copy, because the returned function outlives the parameters of with_ints.
    return [=](BusClient& c, const std::string& signature) {
        return c.call_raw(kBusName, kObjectPath, interface, member, [&](sd_bus_message* m) {
            // Only the length of the text is used, not its characters, so a case must send nothing
            // but 'i' for the text to match the real signature.
            for (std::size_t i = 0; i < signature.size(); ++i) append_arg(m, static_cast<std::int32_t>(i));
        });
    };
}

// One place where a caller's text comes back in an error reply, framed by
// `before` and `after`.
struct ReplyPlace {
    std::string what;
    std::vector<Shown> cases;
    // Makes the call on the given client with the case's text in the place under test and returns
    // the reply.
    std::function<Reply(BusClient&, const std::string&)> send;
    std::string error_name, before, after;
};

// Runs tables of places and texts against the daemon. The test supplies the way to send a text and
// the fixed wording around it; the fixture checks each pair.
class CallerTexts : public DaemonTest {
protected:
    void expect_replies(const std::vector<ReplyPlace>& places) {
        auto before = log();
        for (const auto& place : places) {
            for (const auto& c : place.cases) {
                SCOPED_TRACE(place.what + ", " + c.what);
                Reply reply = place.send(client(), c.sent);
                EXPECT_EQ(reply.error_name(), place.error_name);
                // The whole message is compared, so a text that came back uncut, or cut in the
                // wrong place, fails as surely as wrong wording.
                EXPECT_EQ(reply.error_message(), place.before + c.shown + place.after);
            }
        }
        // None of these refused calls may write to the log, neither the caller's text nor anything
        // else.
        EXPECT_EQ(log(), before);
    }
};

TEST_F(CallerTexts, RepliesShowArgumentsBounded) {
    expect_replies({
        {"GetTransactionStatus", texts(),
         [](BusClient& c, const std::string& s) { return c.call("GetTransactionStatus", s); },
         "org.freedesktop.DBus.Error.Failed", "Transaction error: Transaction error: Transaction ", " not found"},
        {"StartTransaction", texts(), [](BusClient& c, const std::string& s) { return c.call("StartTransaction", s); },
         "org.freedesktop.DBus.Error.Failed",
         "Invalid transaction type: Configuration error: Unknown transaction type: ", ""},
        {"Properties.Get, property", texts(),
         [](BusClient& c, const std::string& s) { return properties(c, "Get", kInterface, s); },
         "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property '", "'"},
        {"Properties.Set, property", texts(),
         [](BusClient& c, const std::string& s) { return properties(c, "Set", kInterface, s); },
         "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property '", "'"},
        {"Properties.Get, interface", texts(),
         [](BusClient& c, const std::string& s) { return properties(c, "Get", s); },
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface '", "'"},
        {"Properties.GetAll, interface", texts(),
         [](BusClient& c, const std::string& s) { return properties(c, "GetAll", s); },
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface '", "'"},
        {"Properties.Set, interface", texts(),
         [](BusClient& c, const std::string& s) { return properties(c, "Set", s); },
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface '", "'"},
    });
}

// Member, interface, path and signature travel in the message header rather than its body, so
// nearly all of these cases build the call with call_raw and leave the body empty; the signature
// cases fill it with integers.
TEST_F(CallerTexts, RepliesShowHeaderNamesBounded) {
    expect_replies({
        {"member of the interface", names("M"),
         [](BusClient& c, const std::string& s) { return c.call_raw(kBusName, kObjectPath, kInterface, s); },
         "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method '", "'"},
        {"member of Properties", names("M"),
         [](BusClient& c, const std::string& s) { return c.call_raw(kBusName, kObjectPath, kProperties, s); },
         "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method '", "'"},
        {"member of Introspectable", names("M"),
         [](BusClient& c, const std::string& s) {
             return c.call_raw(kBusName, kObjectPath, "org.freedesktop.DBus.Introspectable", s);
         },
         "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method '", "'"},
        {"interface", names("i.i"),
         [](BusClient& c, const std::string& s) { return c.call_raw(kBusName, kObjectPath, s, "GetVersion"); },
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface '", "'"},
        {"interface on a parent node", names("i.i"),
         [](BusClient& c, const std::string& s) { return c.call_raw(kBusName, "/org", s, "GetVersion"); },
         "org.freedesktop.DBus.Error.UnknownInterface", "Unknown interface '", "'"},
        // sd-bus takes paths of up to 64 KiB.
        {"object path",
         {{"64 bytes", "/" + std::string(63, 'p'), "/" + std::string(63, 'p')},
          {"65 bytes", "/" + std::string(64, 'p'), "/" + std::string(63, 'p') + kEllipsis},
          {"65 536 bytes", "/" + std::string(65535, 'p'), "/" + std::string(63, 'p') + kEllipsis}},
         [](BusClient& c, const std::string& s) { return c.call_raw(kBusName, s, kInterface, "GetVersion"); },
         "org.freedesktop.DBus.Error.UnknownObject", "Unknown object '", "'"},
        // 254 is the longest signature that sd-bus and the bus pass on.
        {"signature of a method's arguments",
         {{"64 bytes", std::string(64, 'i'), std::string(64, 'i')},
          {"65 bytes", std::string(65, 'i'), std::string(64, 'i') + kEllipsis},
          {"254 bytes", std::string(254, 'i'), std::string(64, 'i') + kEllipsis}},
         with_ints(kInterface, "StartTransaction"),
         "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments '",
         "' to call org.cobaltforge.quillon1.StartTransaction(), expecting 's'."},
        {"signature of a Properties call",
         {{"64 bytes", std::string(64, 'i'), std::string(64, 'i')},
          {"65 bytes", std::string(65, 'i'), std::string(64, 'i') + kEllipsis}},
         with_ints(kProperties, "Get"),
         "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments '",
         "' to call org.freedesktop.DBus.Properties.Get(), expecting 'ss'."},
    });
}

// Texts for a log line that shows root's arguments: cut at 4 KiB, after
// control characters are escaped.
std::vector<Shown> logged_texts() {
    const std::string x = std::string(4096, 'x');
    const std::string big = repeat("0123456789", 1'000'000);
    const std::string forged = "2026-01-01T00:00:00.000000Z ERROR quillond: forged";
    return {
        {"short", "os/stable", "os/stable"},
        {"4096 bytes", x, x},
        {"4097 bytes", x + "y", x + kEllipsis},
        {"a two-byte character across byte 4096", std::string(4095, 'x') + "\u00e9", std::string(4095, 'x') + kEllipsis},
        {"1 000 000 bytes", big, big.substr(0, 4096) + kEllipsis},
        {"a line break and a forged line", "os/next\n" + forged, "os/next\\n" + forged},
        {"controls", "a\tb\rc\x1b[0m\x7f\u0085d \"q\" \\n", "a\\tb\\rc\\u{1b}[0m\\u{7f}\\u{85}d \"q\" \\n"},
        {"an escape that ends at byte 4096", std::string(4094, 'x') + "\n", std::string(4094, 'x') + "\\n"},
        // A cut never splits an escape: it falls before one that does not fit.
        {"an escape across byte 4096", std::string(4095, 'x') + "\n", std::string(4095, 'x') + kEllipsis},
        {"a six-byte escape across byte 4096", std::string(4093, 'x') + "\x1b", std::string(4093, 'x') + kEllipsis},
        {"30 000 000 bytes of U+0001", std::string(30'000'000, '\x01'), repeat("\\u{1}", 819 * 5) + kEllipsis},
    };
}

// No line of the log begins other than with a timestamp.
testing::AssertionResult every_line_is_an_event(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        if (!is_log_timestamp(std::string_view(line).substr(0, 27)))
            return testing::AssertionFailure() << "a line of its own: " << line;
    return testing::AssertionSuccess();
}

// The refspec reaches ostree whole; its log lines carry it escaped and cut.
TEST_F(CallerTexts, RefspecInLogLines) {
    struct Method {
        std::string member, word, start, success, result;
    } methods[] = {
        {"Deploy", "deploy", "Deploying refspec: ", "Successfully deployed refspec: ", "Deployed refspec: "},
        {"Rebase", "rebase", "Rebasing to refspec: ", "Successfully rebased to refspec: ", "Rebased to refspec: "},
    };
    for (const auto& m : methods) {
        for (const auto& text : logged_texts()) {
            SCOPED_TRACE(m.member + ", " + text.what);
            std::string id = call("StartTransaction", m.word).text();
            stubs().clear_calls("ostree");
            auto mark = log().size();
            Reply reply = call(m.member, id, text.sent);
            std::vector<Event> events = {{"quillon::daemon::dbus", m.start + text.shown},
                                         {"quillon::daemon::ostree", m.start + text.shown}};
            // One argument of more than 128 KiB is more than the kernel passes.
            if (text.sent.size() < 128 * 1024) {
                EXPECT_TRUE(reply.ok() && reply.boolean()) << reply;
                using Calls = std::vector<std::vector<std::string>>;
                EXPECT_EQ(stubs().calls("ostree"), (Calls{{"admin", m.word, "--sysroot", "/", "--", text.sent}}));
                events.push_back({"quillon::daemon::ostree", m.success + text.shown});
                events.push_back({"quillon::daemon::dbus", m.result + text.shown});
            } else {
                EXPECT_EQ(reply.error_message(), (m.member == "Deploy" ? "Deployment failed: " : "Rebase failed: ") +
                                                     std::string("System error: Failed to run ostree admin ") +
                                                     m.word + ": Argument list too long (os error 7)");
                EXPECT_TRUE(stubs().calls("ostree").empty());
            }
            EXPECT_TRUE(events_are(log().substr(mark), events));
        }
    }
    EXPECT_TRUE(every_line_is_an_event(daemon().log_lines()));
}

// The package list is shown in its debug form, and that form is what is cut.
TEST_F(CallerTexts, PackageListInLogLines) {
    std::vector<std::string> many;
    std::string many_shown = "[";
    for (int i = 0; many_shown.size() < 1'000'000; ++i) {
        many.push_back("package-" + std::to_string(i) + "-" + std::string(80, 'x'));
        many_shown += (i ? ", \"" : "\"") + many.back() + "\"";
    }
    many_shown += "]";
    std::vector<std::string> three;
    for (int i = 0; i < 3; ++i) three.push_back("package-0" + std::to_string(i) + "-" + std::string(39, 'w'));
    // A name of n bytes without escapes has a debug form of n + 4.
    const std::string a4092(4092, 'a'), a4093(4093, 'a'), huge(10000, 'p');
    struct Case {
        std::string what;
        std::vector<std::string> sent;
        std::string shown;
    } cases[] = {
        {"three names of 50 bytes", three,
         "[\"" + three[0] + "\", \"" + three[1] + "\", \"" + three[2] + "\"]"},
        {"4096 bytes", {a4092}, "[\"" + a4092 + "\"]"},
        {"4097 bytes", {a4093}, "[\"" + a4093 + "\"" + kEllipsis},
        {"a 10 000-byte name", {huge}, "[\"" + huge.substr(0, 4094) + kEllipsis},
        {"a two-byte character across byte 4096", {a4093 + "\u00e9"}, "[\"" + a4093 + kEllipsis},
        {"an escape across byte 4096", {a4093 + "\n"}, "[\"" + a4093 + kEllipsis},
        {"a quote across byte 4096", {a4093 + "\""}, "[\"" + a4093 + kEllipsis},
        {"1 000 000 bytes", many, many_shown.substr(0, 4096) + kEllipsis},
        {"a name of 30 000 000 bytes of U+0001", {std::string(30'000'000, '\x01')},
         "[\"" + repeat("\\u{1}", 818 * 5) + kEllipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = call("StartTransaction", std::string("remove")).text();
        stubs().clear_calls("apt-get");
        auto mark = log().size();
        Reply removed = call("RemovePackages", id, c.sent);
        std::vector<Event> events = {{"quillon::daemon::dbus", "Removing packages: " + c.shown},
                                     {"quillon::daemon::apt", "Removing packages: " + c.shown}};
        // One argument of more than 128 KiB is more than the kernel passes.
        if (c.sent[0].size() < 128 * 1024) {
            EXPECT_TRUE(removed.ok() && removed.boolean()) << removed;
            std::vector<std::string> argv = {"remove", "-y", "--"};
            argv.insert(argv.end(), c.sent.begin(), c.sent.end());
            EXPECT_EQ(stubs().calls("apt-get"), std::vector<std::vector<std::string>>{argv});
            events.push_back({"quillon::daemon::apt", "Packages removed successfully"});
            events.push_back({"quillon::daemon::dbus", "Packages removed successfully"});
        } else {
            EXPECT_EQ(removed.error_message(), "Package removal failed: System error: Failed to run apt-get remove: "
                                               "Argument list too long (os error 7)");
        }
        EXPECT_TRUE(events_are(log().substr(mark), events));

        // InstallPackages stops at the cache guard, after its first line.
        id = call("StartTransaction", std::string("install")).text();
        mark = log().size();
        EXPECT_FALSE(call("InstallPackages", id, c.sent).ok());
        EXPECT_TRUE(events_are(log().substr(mark), {{"quillon::daemon::dbus", "Installing packages: " + c.shown}}));
    }
}

// The log forms are built from no more of root's argument than they show:
// escaping a 30 MB text of control characters, each written in five bytes,
// raises the daemon's peak no more than a text of letters does. Letters go
// first; since the peak only rises, the control characters then raise it by
// what they cost beyond them.
void expect_peak_rises_alike(DaemonProcess& daemon, const std::function<Reply(const std::string&)>& send) {
    std::size_t rises[2];
    for (char unit : {'x', '\x01'}) {
        const std::size_t before = memory_bytes(daemon.pid(), "VmHWM");
        Reply reply = send(std::string(30'000'000, unit));
        EXPECT_TRUE(reply.error_message().ends_with("Argument list too long (os error 7)")) << reply;
        rises[unit == '\x01'] = memory_bytes(daemon.pid(), "VmHWM") - before;
    }
    std::cout << "peak raised by " << rises[0] / (1 << 20) << " MiB for letters, then by " << rises[1] / (1 << 20)
              << " MiB for control characters\n";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(rises[1], std::size_t{32} << 20);
#endif
}

TEST_F(CallerTexts, TheRefspecsLogFormCostsWhatTheRefspecCosts) {
    expect_peak_rises_alike(daemon(), [&](const std::string& refspec) {
        return call("Deploy", call("StartTransaction", std::string("deploy")).text(), refspec);
    });
}

TEST_F(CallerTexts, ThePackageListsLogFormCostsWhatTheListCosts) {
    expect_peak_rises_alike(daemon(), [&](const std::string& name) {
        return call("RemovePackages", call("StartTransaction", std::string("remove")).text(),
                    std::vector<std::string>{name});
    });
}

// Callers that send calls with huge texts and never read the replies. The bus
// counts what it cannot deliver against the daemon's connection and stops
// reading from the daemon once that is full; with the texts cut, the 400
// replies are far from it and root is answered all along. The calls go out
// in rounds, one per caller, so that they never wait at the bus for the
// daemon to read them.
TEST_F(CallerTexts, UnreadRepliesLeaveRootAnswered) {
    const std::string huge(1'000'000, 'x');
    // Four senders for 100 rounds give the 400 replies. Nothing in the test reads from these
    // connections after a call is sent, so the replies pile up on the way to them.
    std::vector<std::unique_ptr<BusClient>> callers;
    for (int c = 0; c < 4; ++c) callers.push_back(std::make_unique<BusClient>(bus().address()));
    BusClient root(bus().address());
    // A daemon that the bus no longer reads from would leave this call waiting; the limit turns
    // that into a failed assertion within five seconds.
    root.set_call_timeout(5s);
    for (int round = 0; round < 100; ++round) {
        for (auto& caller : callers) {
            sd_bus_message* m = nullptr;
            // Alternates between two calls whose error replies quote the caller's text: the
            // transaction lookup in odd rounds and the property lookup in even ones.
            if (round % 2) {
                ASSERT_GE(sd_bus_message_new_method_call(caller->bus(), &m, kBusName, kObjectPath, kInterface,
                                                         "GetTransactionStatus"),
                          0);
                append_arg(m, huge);
            } else {
                ASSERT_GE(sd_bus_message_new_method_call(caller->bus(), &m, kBusName, kObjectPath,
                                                         kProperties.c_str(), "Get"),
                          0);
                append_arg(m, kInterface);
                append_arg(m, huge);
            }
            std::uint64_t cookie = 0;  // with a cookie the call expects a reply
            EXPECT_GE(sd_bus_send(caller->bus(), m, &cookie), 0);
            sd_bus_message_unref(m);
            // Pushes the message out of the client's own queue. No later code processes this
            // connection until its next send, so an unflushed message could stay behind.
            ASSERT_GE(sd_bus_flush(caller->bus()), 0);
        }
        // Waiting for this reply also paces the test: the next round does not start until the
        // daemon has answered root.
        Reply version = root.call("GetVersion");
        ASSERT_TRUE(version.ok()) << "after " << 4 * (round + 1) << " unread replies: " << version;
        EXPECT_EQ(version.text(), "0.1.0");
    }
    EXPECT_TRUE(daemon().running());
}

}  // namespace
