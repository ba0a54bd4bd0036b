/*
 * Runs the bus address parser over a table of addresses and checks that each is accepted or
 * refused with its exact reason. The accepted ones include several entries separated by
 * semicolons, a trailing semicolon and a transport without keys, while a trailing comma is
 * refused.
 */
#include <gtest/gtest.h>

#include "daemon/dbus/connection.hpp"

using quillond::dbus::parse_address;

namespace {

TEST(BusAddress, Grammar) {
    struct Case {
        std::string address;
        std::string error;  // empty: parses
    } cases[] = {
        {"unix:path=/var/run/dbus/system_bus_socket", ""},
        {"unix:abstract=/tmp/dbus-x,guid=0123456789abcdef", ""},
        {"unix:path=/tmp/a%20b", ""},
        {"tcp:host=localhost,port=4000;unix:path=/x", ""},
        {"unix:path=/x;", ""},
        {"autolaunch:", ""},
        {"", "it names no address"},
        {";", "it names no address"},
        {"unix", "an entry has no transport"},
        {"unix:path=/x;tcp", "an entry has no transport"},
        {":path=/x", "an entry has an empty transport name"},
        {"unix:path", "a key has no value"},
        {"unix:path=/x,", "a key has no value"},
        {"unix:=/x", "a value has no key"},
        {"unix:path=/x%2", "a value has a bad escape sequence"},
        {"unix:path=/x%zz", "a value has a bad escape sequence"},
    };
    for (const auto& c : cases) {
        auto r = parse_address(c.address);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.address << ": " << r.error().description;
        } else {
            ASSERT_FALSE(r) << c.address;
            // The description quotes the whole address as given, even when a later entry is at
            // fault, as in "unix:path=/x;tcp".
            EXPECT_EQ(r.error().description, "Invalid bus address \"" + c.address + "\": " + c.error);
        }
    }
}

}  // namespace
