#pragma once
// The table the bench prints: one row a figure, with its goal where it has one.

#include <string>
#include <string_view>
#include <vector>

namespace bench {

std::string fixed(double value, int digits = 2);

// A bound on one measured value. The limit's text, the value as the table
// shows it and the verdict all come from the same digits, so that a value
// shown as 1.05 is never judged against "<= 1.05" as "no".
struct Goal {
    enum class Bound { AtMost, AtLeast };
    Bound bound;
    double limit;
    int digits = 2;
    std::string_view unit = "";  // after the number, e.g. "x echo"

    // Judged on the value as shown.
    bool met(double value) const;
    std::string text() const;
    // The value as the table shows it: "0.98x echo".
    std::string shown(double value) const { return fixed(value, digits) + std::string(unit); }
};

struct Row {
    std::string figure, value, ratio, goal, met;
};

// A row whose ratio is judged against `goal`, shown in the ratio column.
Row judged(std::string figure, std::string value, const Goal& goal, double ratio);
// A row whose value itself is judged, shown in the value column.
Row judged_value(std::string figure, const Goal& goal, double value);
// The rows of a measurement that runs only as root, when not run as root:
// each with its goal (or "context", "report") and the reason.
struct Figure {
    std::string name, goal;
};
std::vector<Row> skipped_without_root(const std::vector<Figure>& figures, const std::string& reason);

void print_table(const std::vector<Row>& rows);

}  // namespace bench
