#pragma once
// The table the bench prints: one row a figure, with its goal where it has one.

#include <string>
#include <string_view>
#include <vector>

namespace bench {

std::string fixed(double value, int digits = 2);

// A bound on one measured value. Its text and its verdict both come from
// the same limit, so the two cannot disagree.
struct Goal {
    enum class Bound { AtMost, AtLeast };
    Bound bound;
    double limit;
    int digits = 2;
    std::string_view unit = "";  // after the number, e.g. "x echo"

    bool met(double value) const { return bound == Bound::AtMost ? value <= limit : value >= limit; }
    std::string text() const;
    // A ratio as the goal speaks of it: "0.98x echo".
    std::string ratio(double value) const { return fixed(value) + std::string(unit); }
};

struct Row {
    std::string figure, value, ratio, goal, met;
};

// A row judged against `goal` on `measured`.
Row judged(std::string figure, std::string value, std::string ratio, const Goal& goal, double measured);
// The rows of a measurement that runs only as root, when not run as root:
// each with its goal (or "context", "report") and the reason.
struct Figure {
    std::string name, goal;
};
std::vector<Row> skipped_without_root(const std::vector<Figure>& figures, const std::string& reason);

void print_table(const std::vector<Row>& rows);

}  // namespace bench
