#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "daemon/dbus/handles.hpp"

using namespace quillond::dbus;

namespace {

struct Fake {
    int id;
};

std::vector<int> released;

void release(Fake* fake) { released.push_back(fake->id); }

using FakeHandle = std::unique_ptr<Fake, Unref<release>>;

// Hands out a new reference the way sd-bus does, or leaves the argument
// alone on failure.
int hand_out(Fake** result, Fake* fake) {
    if (!fake) return -ENOMEM;
    *result = fake;
    return 0;
}

TEST(Handles, OutTakesTheNewReferenceAndReleasesTheOldOnce) {
    released.clear();
    Fake first{1}, second{2};
    {
        FakeHandle handle;
        ASSERT_EQ(hand_out(out(handle), &first), 0);
        EXPECT_EQ(handle.get(), &first);
        EXPECT_TRUE(released.empty());

        ASSERT_EQ(hand_out(out(handle), &second), 0);
        EXPECT_EQ(handle.get(), &second);
        EXPECT_EQ(released, std::vector<int>{1});

        // A failed call leaves nothing to own, and nothing is released twice.
        ASSERT_EQ(hand_out(out(handle), nullptr), -ENOMEM);
        EXPECT_EQ(handle.get(), nullptr);
        EXPECT_EQ(released, (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

// Under the leak checker, an error left unfreed fails this test.
TEST(Handles, CallErrorHoldsWhatTheCallSet) {
    CallError error;
    EXPECT_FALSE(error.is_set());
    sd_bus_error_set(error.get(), "org.example.Error.Test", "a message that sd-bus copies");
    EXPECT_TRUE(error.is_set());
    EXPECT_EQ(std::string(error.name()), "org.example.Error.Test");
    EXPECT_EQ(std::string(error.message()), "a message that sd-bus copies");
}

}  // namespace
