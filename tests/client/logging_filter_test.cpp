/*
 * Pins down how logging filter text is read and how the result decides on events. parse_directive
 * turns one item into a Directive, while Filter::parse_strict and Filter::parse_lenient take a
 * comma-separated list and build the Filter whose enabled and max_level are then queried. The
 * strict parser fails as a whole on one bad item; the lenient one reports each bad item through a
 * callback, keeps the rest and falls back to errors only when nothing is left. Most tests walk a
 * table and stream the input into the failure message, so a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include "lib/logging/filter.hpp"

using namespace quillon::logging;
using common::Level;

namespace {

// With target and span part both absent, the directive applies to every target.
Directive global(LevelFilter level) { return {std::nullopt, std::nullopt, level}; }
// A target written without a level gets Trace, so `quillon` alone lets everything under that
// target through.
Directive for_target(std::string target, LevelFilter level = LevelFilter::Trace) {
    return {std::move(target), std::nullopt, level};
}

}  // namespace

// A lone digit is a level from 0 (Off) to 5 (Trace), so `3` means Info. `6` is out of that range
// and is read as a target name instead, just as an unknown word like `bogus` is.
TEST(LoggingFilter, ParsesDirectives) {
    struct Case {
        std::string item;
        // `[]` has to give a SpanPart that is present but empty, which does not compare equal to
        // an absent one.
        Directive expected;
    } cases[] = {
        {"info", global(LevelFilter::Info)},
        {"INFO", global(LevelFilter::Info)},
        {"Warn", global(LevelFilter::Warn)},
        {"trace", global(LevelFilter::Trace)},
        {"oFF", global(LevelFilter::Off)},
        {"0", global(LevelFilter::Off)},
        {"1", global(LevelFilter::Error)},
        {"3", global(LevelFilter::Info)},
        {"5", global(LevelFilter::Trace)},
        {"6", for_target("6")},
        {"quillon", for_target("quillon")},
        {"bogus", for_target("bogus")},
        {"quillon=debug", for_target("quillon", LevelFilter::Debug)},
        {"quillon=DEBUG", for_target("quillon", LevelFilter::Debug)},
        {"quillon::lib::logging=off", for_target("quillon::lib::logging", LevelFilter::Off)},
        {"quillon-x_1=2", for_target("quillon-x_1", LevelFilter::Warn)},
        {"quillon=", for_target("quillon")},
        {"journée=info", for_target("journée", LevelFilter::Info)},
        // A level word where the target goes names no target.
        {"warn=debug", global(LevelFilter::Debug)},
        {"[connect]", {std::nullopt, SpanPart{"connect", {}}, LevelFilter::Trace}},
        {"[]=info", {std::nullopt, SpanPart{}, LevelFilter::Info}},
        {"[{id}]", {std::nullopt, SpanPart{std::nullopt, {{"id", std::nullopt}}}, LevelFilter::Trace}},
        {"quillon[connect{peer=bus, a.b}]=info",
         {"quillon", SpanPart{"connect", {{"peer", "bus"}, {"a.b", std::nullopt}}}, LevelFilter::Info}},
        {"[connect]quillon=warn", {"quillon", SpanPart{"connect", {}}, LevelFilter::Warn}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_directive(c.item);
        // The assertion has to come before the dereference below, since a failed parse holds no
        // directive to read.
        ASSERT_TRUE(parsed.has_value()) << c.item;
        EXPECT_EQ(*parsed, c.expected) << c.item;
    }
}

TEST(LoggingFilter, RejectsMalformedItems) {
    // Blanks are not trimmed, and an empty item is an error here although the list parsers skip
    // it. After `=` only a level is accepted, so `quillon=6` fails while a bare `6` is a target. A
    // dot is refused in a target but allowed inside a span field name such as `a.b`.
    for (std::string item : {"quillon=verbose", "=info", "", " info", "info ", "quillon.lib", "quillon lib",
                             "quillon=info=debug", "quillon=6", "[connect", "[a][b]", "quillon[x]y", "a[x]b",
                             "[connect{peer=}]", "[connect{.a}]", "[connect{a}x]", "[connect{a]", "quillon=\xff",
                             "\xff"}) {
        auto parsed = parse_directive(item);
        ASSERT_FALSE(parsed.has_value()) << item;
        EXPECT_EQ(parsed.error().text, "invalid filter directive") << item;
    }
}

// The longest matching target wins wherever it stands in the list: `quillon::lib=off,info`
// silences quillon::lib::logging although `info` comes later. Order counts only between directives
// for the same target. A span directive matches no event outside a span, so in
// `[connect]=trace,warn` the Debug event is judged by `warn` and refused.
TEST(LoggingFilter, MostSpecificMatchingDirectiveDecides) {
    struct Case {
        std::string directives;
        Level level;
        std::string target;
        bool enabled;
    } cases[] = {
        {"info", Level::Info, "quillon", true},
        {"info", Level::Debug, "quillon", false},
        {"info", Level::Error, "anything", true},
        {"quillon=debug", Level::Debug, "quillon", true},
        {"quillon=debug", Level::Debug, "quillon::lib::logging", true},
        {"quillon=debug", Level::Trace, "quillon", false},
        {"quillon=debug", Level::Debug, "quillonx", false},
        {"quillon=debug", Level::Error, "other", false},  // no directive matches
        {"info,quillon::lib=off", Level::Error, "quillon::lib::logging", false},
        {"info,quillon::lib=off", Level::Info, "quillon", true},
        {"quillon::lib=off,info", Level::Info, "quillon::lib::logging", false},
        {"quillon=trace,quillon::lib=warn", Level::Info, "quillon::lib::logging", false},
        {"quillon=trace,quillon::lib=warn", Level::Trace, "quillon::other", true},
        {"quillon::=debug", Level::Debug, "quillon::x", true},
        {"quillon::=debug", Level::Debug, "quillon", false},
        {"bogus", Level::Error, "quillon", false},
        {"off", Level::Error, "quillon", false},
        {"error,off", Level::Error, "quillon", false},  // a later directive for the same target replaces
        {"warn,info", Level::Info, "quillon", true},
        {"[connect]=trace,warn", Level::Debug, "quillon", false},
        {"[connect]=trace,warn", Level::Warn, "quillon", true},
        {"quillon[connect]=trace", Level::Error, "quillon", false},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse_strict(c.directives);
        ASSERT_TRUE(filter.has_value()) << c.directives;
        EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.directives << " / " << c.target;
    }
}

// Empty items are skipped, and no default is put in their place: a list of bare commas gives a
// filter without directives, which refuses even errors.
TEST(LoggingFilter, StrictParseAddsNothing) {
    for (std::string directives : {"", ",", ",,,"}) {
        auto filter = Filter::parse_strict(directives);
        ASSERT_TRUE(filter.has_value()) << directives;
        EXPECT_TRUE(filter->directives().empty()) << directives;
        EXPECT_FALSE(filter->enabled(Level::Error, "quillon")) << directives;
        EXPECT_EQ(filter->max_level(), LevelFilter::Off) << directives;
    }
    // The commas cut this into five items, three of them empty, so two directives remain.
    auto filter = Filter::parse_strict(",info,,quillon=debug,");
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->directives().size(), 2u);
    // One bad item fails the whole list; the valid `info` is not kept.
    EXPECT_FALSE(Filter::parse_strict("info,quillon=verbose").has_value());
}

TEST(LoggingFilter, LenientParseReportsAndFallsBack) {
    struct Case {
        std::string directives;
        std::string reported;
        // True when the result must equal the error-only fallback. `bogus` is a valid target
        // directive, so it is neither reported nor replaced by the fallback.
        bool error_only;
    } cases[] = {
        {"info,quillon=verbose", "ignoring `quillon=verbose`: invalid filter directive\n", false},
        {"", "", true},
        {",,", "", true},
        {"a=x,,b=y", "ignoring `a=x`: invalid filter directive\nignoring `b=y`: invalid filter directive\n", true},
        {"bogus", "", false},
    };
    for (const auto& c : cases) {
        std::string reported;
        // Reports are joined as they arrive, so the expected text checks their order and the
        // newline that ends each one.
        Filter filter = Filter::parse_lenient(c.directives, [&](std::string_view line) { reported += line; });
        EXPECT_EQ(reported, c.reported) << c.directives;
        EXPECT_EQ(filter.directives() == Filter::error_only().directives(), c.error_only) << c.directives;
    }
    // A span directive is a directive: no fallback, and it matches no event outside spans.
    Filter spans = Filter::parse_lenient("[connect]", [](std::string_view) {});
    EXPECT_FALSE(spans.enabled(Level::Error, "quillon"));
}

// Span directives count towards the maximum as well: `warn,[connect]=trace` gives Trace even
// though that directive matches nothing outside a span.
TEST(LoggingFilter, MaxLevelIsTheMostVerboseDirective) {
    EXPECT_EQ(Filter::parse_strict("info,quillon=debug")->max_level(), LevelFilter::Debug);
    EXPECT_EQ(Filter::parse_strict("warn,[connect]=trace")->max_level(), LevelFilter::Trace);
    EXPECT_EQ(Filter::error_only().max_level(), LevelFilter::Error);
}

// The directive's target comes first, the event's second. After the shared prefix the event's
// target must end or go on with `::`, so `quillonx` and `quillon:x` fail. A directive that itself
// ends in `::` already carries the boundary.
TEST(LoggingFilter, TargetsMatchOnModulePathBoundaries) {
    EXPECT_TRUE(target_matches("quillon", "quillon"));
    EXPECT_TRUE(target_matches("quillon", "quillon::lib::logging"));
    EXPECT_FALSE(target_matches("quillon", "quillonx"));
    EXPECT_FALSE(target_matches("quillon", "quillon:x"));
    EXPECT_FALSE(target_matches("quillon::lib", "quillon"));
    EXPECT_TRUE(target_matches("quillon::", "quillon::lib"));
}
