// Another caller's wait behind root's largest input: a GetVersion sent once
// root's call of 30 MB has reached the bus, against the same wait behind an
// unprivileged caller's Deploy of the same size, which the daemon refuses
// without looking at its arguments. Every byte of the input is U+0001, a
// character that a log line shows escaped: the dearest input there is for a
// log form built from the whole text.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"
#include "measurements.hpp"
#include "unprivileged.hpp"

namespace bench {

namespace {

constexpr Goal kDeployGoal{Goal::Bound::AtMost, 1.50};
constexpr Goal kOwnWorkGoal{Goal::Bound::AtMost, 1.50};
constexpr std::size_t kInputBytes = 30'000'000;
constexpr std::size_t kNames = 300'000, kNameBytes = 100;
constexpr char kInputCharacter = '\x01';
// Far beyond any wait measured; a call past it has gone wrong.
constexpr std::chrono::seconds kCallLimit{120};
constexpr std::chrono::seconds kExitLimit{10};
constexpr std::string_view kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
// How the daemon answers a step that failed.
constexpr std::string_view kFailed = "org.freedesktop.DBus.Error.Failed";

constexpr const char* kDeployRow = "GetVersion ms behind 30 MB Deploy, root / refused";
constexpr const char* kTakenRow = "GetVersion ms behind 30 MB StartTransaction type / refused";
constexpr const char* kOwnWorkRow = "GetVersion ms behind 30 MB Deploy / StartTransaction";
constexpr const char* kRemoveRow = "GetVersion ms behind 300000-name RemovePackages / refused";
constexpr const char* kRemoveOwnRow = "GetVersion ms behind 300000-name RemovePackages / Install";

void allow_long_calls(sd_bus* bus) {
    int r = sd_bus_set_method_call_timeout(bus, std::chrono::microseconds(kCallLimit).count());
    if (r < 0) fail("cannot set the call time-out");
}

// A method call being built, unreferenced when it goes.
class Message {
public:
    Message(sd_bus* bus, const char* member) {
        if (sd_bus_message_new_method_call(bus, &m_, kName, kPath, kName, member) < 0)
            fail(std::string("cannot make a ") + member + " call");
    }
    ~Message() { sd_bus_message_unref(m_); }
    Message(Message&& other) noexcept : m_(other.m_) { other.m_ = nullptr; }
    Message& operator=(Message&&) = delete;

    Message& text(const std::string& s) { return check(sd_bus_message_append_basic(m_, 's', s.c_str())); }
    Message& texts(const std::vector<std::string>& list) {
        check(sd_bus_message_open_container(m_, 'a', "s"));
        for (const auto& s : list) text(s);
        return check(sd_bus_message_close_container(m_));
    }
    sd_bus_message* get() const { return m_; }

private:
    Message& check(int r) {
        if (r < 0) fail("cannot build a call: " + std::string(std::strerror(-r)));
        return *this;
    }
    sd_bus_message* m_ = nullptr;
};

// A call handed over to the bus, its reply still to come. Once the
// constructor returns, the bus has read all of the call and queued it for
// the daemon: it reads a connection's messages in order, and the bus has
// answered a Ping sent after it on the same connection. So any call sent
// from then on, from any connection, reaches the daemon after it.
class Handed {
public:
    Handed(sd_bus* bus, const Message& call) : bus_(bus) {
        int r = sd_bus_call_async(bus, &slot_, call.get(), on_reply, this,
                                  std::chrono::microseconds(kCallLimit).count());
        if (r >= 0) r = sd_bus_flush(bus);
        if (r < 0) fail(std::string("cannot send a large call: ") + std::strerror(-r));
        bench::call(bus, kPing);
    }
    ~Handed() { sd_bus_slot_unref(slot_); }
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;

    // Waits for the reply: its error, with an empty name for a success.
    const CallError& reply() {
        while (!answered_) {
            int r = sd_bus_process(bus_, nullptr);
            if (r < 0) fail(std::string("the bus was lost: ") + std::strerror(-r));
            if (r == 0) sd_bus_wait(bus_, UINT64_MAX);
        }
        return error_;
    }

private:
    static int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Handed*>(userdata);
        const sd_bus_error* e = sd_bus_message_get_error(m);
        if (e) self->error_ = {e->name ? e->name : "", e->message ? e->message : ""};
        self->answered_ = true;
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* slot_ = nullptr;
    bool answered_ = false;
    CallError error_;
};

Message deploy(sd_bus* bus, const std::string& id, const std::string& refspec) {
    Message m(bus, "Deploy");
    m.text(id).text(refspec);
    return m;
}

// The unprivileged caller, once at uid 65534: reports its connection's name,
// then for each transaction id the bench writes hands over a Deploy of
// `refspec`, writes "sent", and once answered writes the reply's error name.
void refused_caller(Unprivileged::Lines& lines, const std::string& address, const std::string& refspec) {
    Connection connection(address);
    allow_long_calls(connection.get());
    lines.write(connection.unique_name());
    while (auto id = lines.read()) {
        Handed handed(connection.get(), deploy(connection.get(), *id, refspec));
        lines.write("sent");
        lines.write(handed.reply().name);
    }
}

}  // namespace

std::vector<Row> large_input(const Counts& c) {
    if (::geteuid() != 0)
        return skipped_without_root({{kDeployRow, kDeployGoal.text()},
                                     {kTakenRow, "context"},
                                     {kOwnWorkRow, kOwnWorkGoal.text()},
                                     {kRemoveRow, "report"},
                                     {kRemoveOwnRow, "report"}},
                                    "Deploy and RemovePackages answer only root");
    PrivateBus bus;
    sd_bus* root = bus.client();
    Connection other_connection(bus.address());
    sd_bus* other = other_connection.get();
    allow_long_calls(root);
    allow_long_calls(other);
    const std::string refspec(kInputBytes, kInputCharacter);
    const std::vector<std::string> names(kNames, std::string(kNameBytes, kInputCharacter));

    Unprivileged nobody("the unprivileged caller", [&](Unprivileged::Lines& lines) {
        refused_caller(lines, bus.address(), refspec);
    });
    const std::string nobody_name = nobody.read(kExitLimit);
    if (unix_user(root, nobody_name) != kNobody) fail("connection " + nobody_name + " is not uid 65534's");
    for (int i = 0; i < 200; ++i) call(other, kVersion);

    // The other caller's GetVersion, sent once the large call has reached the
    // bus; milliseconds from its send to its reply.
    auto version_wait = [&] { return timed_call(other, kVersion) / 1000; };
    // Root's large call, with a transaction of its own.
    auto by_root = [&](const char* type, const auto& build) {
        return [&, type, build] {
            const std::string id = bus.start_transaction(type);
            Handed handed(root, build(id));
            const double wait = version_wait();
            // Its step may fail (no program takes 30 MB of arguments), but
            // the daemon must have taken the call as root's and run it.
            if (const CallError& e = handed.reply(); !e.name.empty() && e.name != kFailed)
                fail("root's large call was answered " + e.name + ": " + e.message);
            return wait;
        };
    };
    // The unprivileged caller's Deploy of the same size, on a transaction
    // that root started, so that both sides make the same calls.
    auto refused = [&] {
        nobody.write(bus.start_transaction("deploy"));
        if (std::string sent = nobody.read(kCallLimit); sent != "sent")
            fail("the unprivileged caller wrote " + sent);
        const double wait = version_wait();
        if (std::string error = nobody.read(kCallLimit); error != kAccessDenied)
            fail("the unprivileged Deploy was answered " + (error.empty() ? std::string("with success") : error));
        return wait;
    };

    Paired deployed = alternate(
        c.large_input_pairs, by_root("deploy", [&](const std::string& id) { return deploy(root, id, refspec); }),
        refused);
    // What taking in a 30 MB string costs at all: root's StartTransaction with
    // the same text as its type reads it (sd-bus checks it is UTF-8 as it
    // does so, the dearest part), finds no such type and answers with its
    // first 64 bytes. The refused Deploy never reads its arguments.
    auto typed = by_root("deploy", [&](const std::string&) {
        Message m(root, "StartTransaction");
        m.text(refspec);
        return m;
    });
    Paired taken = alternate(c.large_input_pairs, typed, refused);
    Paired own_work = alternate(
        c.large_input_pairs, by_root("deploy", [&](const std::string& id) { return deploy(root, id, refspec); }),
        typed);
    auto names_call = [&](const char* member) {
        return [&, member](const std::string& id) {
            Message m(root, member);
            m.text(id).texts(names);
            return m;
        };
    };
    auto removing = by_root("remove", names_call("RemovePackages"));
    Paired removed = alternate(c.large_input_pairs, removing, refused);
    // InstallPackages reads the same names and logs them, then stops at its
    // cache guard before any child is started.
    Paired removed_own = alternate(c.large_input_pairs, removing, by_root("install", names_call("InstallPackages")));
    nobody.release(kExitLimit);
    return {
        judged(kDeployRow, a_and_b(deployed, 1), kDeployGoal, deployed.ratio),
        {kTakenRow, a_and_b(taken, 1), fixed(taken.ratio), "context", ""},
        judged(kOwnWorkRow, a_and_b(own_work, 1), kOwnWorkGoal, own_work.ratio),
        {kRemoveRow, a_and_b(removed, 1), fixed(removed.ratio), "report", ""},
        {kRemoveOwnRow, a_and_b(removed_own, 1), fixed(removed_own.ratio), "report", ""},
    };
}

}  // namespace bench
