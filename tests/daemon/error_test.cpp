/*
 * Checks the two texts of a DaemonError, its link to a wrapped bus error, and how a failing output
 * stream is reported. Display puts a category label before the unchanged message, while debug
 * names the category and quotes and escapes the message. Both texts are available as member
 * functions and as free functions that write to a stream and return whether that worked, and the
 * two routes must agree. The bus category alone carries another error, which source and cause
 * expose by pointer.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "daemon/error.hpp"

using quillond::BusError;
using quillond::DaemonError;

namespace {

TEST(DaemonError, DisplayAndDebugOfEveryCategory) {
    struct Case {
        DaemonError error;
        std::string display, debug;
    } cases[] = {
        {DaemonError::ostree("x"), "OSTree error: x", "Ostree(\"x\")"},
        {DaemonError::apt("x"), "APT error: x", "Apt(\"x\")"},
        {DaemonError::transaction("Transaction is not in pending state"),
         "Transaction error: Transaction is not in pending state", "Transaction(\"Transaction is not in pending state\")"},
        {DaemonError::security("x"), "Security error: x", "Security(\"x\")"},
        {DaemonError::system("OSTree is not available on this system"),
         "System error: OSTree is not available on this system", "System(\"OSTree is not available on this system\")"},
        {DaemonError::configuration("x"), "Configuration error: x", "Configuration(\"x\")"},
        {DaemonError::system(""), "System error: ", "System(\"\")"},
        // Display is the text unchanged; debug escapes it and stays on one line.
        {DaemonError::apt("say \"hi\" \\ it's\tcaf\xc3\xa9\n"), "APT error: say \"hi\" \\ it's\tcaf\xc3\xa9\n",
         "Apt(\"say \\\"hi\\\" \\\\ it's\\tcaf\xc3\xa9\\n\")"},
        {DaemonError::system("a\xe2\x80\x8d" "b e\xcc\x81 \r"), "System error: a\xe2\x80\x8d" "b e\xcc\x81 \r",
         "System(\"a\\u{200d}b e\\u{301} \\r\")"},
        {DaemonError::dbus({"org.freedesktop.DBus.Error.Failed", "it \"broke\""}),
         "DBus error: org.freedesktop.DBus.Error.Failed: it \"broke\"",
         "DBus(BusError { name: \"org.freedesktop.DBus.Error.Failed\", message: \"it \\\"broke\\\"\" })"},
    };
    // Each error goes through the member functions and the stream functions, so a change to one
    // route that misses the other fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
        std::ostringstream display, debug;
        EXPECT_TRUE(quillond::daemon_error_display(c.error, display));
        EXPECT_TRUE(quillond::daemon_error_debug(c.error, debug));
        EXPECT_EQ(display.str(), c.display);
        EXPECT_EQ(debug.str(), c.debug);
        // Taken from an error that is no longer needed, the same text.
        DaemonError spent = c.error;
        // Calls display on an rvalue, which may reuse the message's storage. The copy is what gets
        // spent, so the table's own error stays intact.
        EXPECT_EQ(std::move(spent).display(), c.display);
    }
}

TEST(DaemonError, SourceIsTheWrappedBusErrorOnly) {
    auto bus = DaemonError::dbus({"org.example.Error", "message"});
    ASSERT_NE(quillond::daemon_error_source(bus), nullptr);
    EXPECT_EQ(quillond::daemon_error_source(bus)->name, "org.example.Error");
    // Compares addresses, not contents: both functions must return the very same object.
    EXPECT_EQ(quillond::daemon_error_cause(bus), quillond::daemon_error_source(bus));
    // The six categories that hold plain text have nothing beneath them, so both functions return
    // null.
    for (const auto& e : {DaemonError::ostree("a"), DaemonError::apt("a"), DaemonError::transaction("a"),
                          DaemonError::security("a"), DaemonError::system("a"), DaemonError::configuration("a")}) {
        EXPECT_EQ(quillond::daemon_error_source(e), nullptr) << e.debug();
        EXPECT_EQ(quillond::daemon_error_cause(e), nullptr) << e.debug();
    }
}

TEST(DaemonError, SinkFailureIsPassedOn) {
    std::ostringstream sink;
    // With badbit set, every insertion into the stream fails, so both functions must return false
    // instead of dropping the failure.
    sink.setstate(std::ios::badbit);
    EXPECT_FALSE(quillond::daemon_error_display(DaemonError::system("x"), sink));
    EXPECT_FALSE(quillond::daemon_error_debug(DaemonError::system("x"), sink));
}

}  // namespace
