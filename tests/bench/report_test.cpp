#include <gtest/gtest.h>

#include "report.hpp"

using namespace bench;

// A row's verdict is taken on the value as the row shows it: a ratio shown as
// 1.05 meets "<= 1.05", whatever digits lie beyond the ones shown.
TEST(Goal, VerdictAgreesWithTheValueShown) {
    constexpr auto AtMost = Goal::Bound::AtMost, AtLeast = Goal::Bound::AtLeast;
    struct Case {
        Goal goal;
        double value;
        std::string shown, met;
    } cases[] = {
        {{AtMost, 1.05}, 1.0549, "1.05", "yes"},
        {{AtMost, 1.05}, 1.0551, "1.06", "no"},
        {{AtLeast, 0.90}, 0.8951, "0.90", "yes"},
        {{AtLeast, 0.90}, 0.8949, "0.89", "no"},
        {{AtMost, 250, 1}, 250.04, "250.0", "yes"},
        {{AtMost, 250, 1}, 250.06, "250.1", "no"},
        {{AtMost, 1.05, 2, "x echo"}, 1.0549, "1.05x echo", "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Row ratio = judged("figure", "12.0 / 15.0", c.goal, c.value);
        EXPECT_EQ(ratio.value, "12.0 / 15.0");
        EXPECT_EQ(ratio.ratio, c.shown);
        EXPECT_EQ(ratio.met, c.met);
        Row value = judged_value("figure", c.goal, c.value);
        EXPECT_EQ(value.value, c.shown);
        EXPECT_EQ(value.ratio, "");
        EXPECT_EQ(value.met, c.met);
        EXPECT_EQ(ratio.goal, c.goal.text());
    }
}
