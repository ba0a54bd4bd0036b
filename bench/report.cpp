#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

std::string fixed(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

bool Goal::met(double value) const {
    auto as_shown = [&](double x) { return std::strtod(fixed(x, digits).c_str(), nullptr); };
    const double v = as_shown(value), l = as_shown(limit);
    return bound == Bound::AtMost ? v <= l : v >= l;
}

std::string Goal::text() const {
    return (bound == Bound::AtMost ? "<= " : ">= ") + fixed(limit, digits) + std::string(unit);
}

Row judged(std::string figure, std::string value, const Goal& goal, double ratio) {
    return {std::move(figure), std::move(value), goal.shown(ratio), goal.text(), goal.met(ratio) ? "yes" : "no"};
}

Row judged_value(std::string figure, const Goal& goal, double value) {
    return {std::move(figure), goal.shown(value), "", goal.text(), goal.met(value) ? "yes" : "no"};
}

std::vector<Row> skipped_without_root(const std::vector<Figure>& figures, const std::string& reason) {
    std::vector<Row> rows;
    for (const auto& f : figures) rows.push_back({f.name, "not root: " + reason, "", f.goal, "skipped"});
    return rows;
}

void print_table(const std::vector<Row>& rows) {
    auto fields = [](const Row& r) {
        return std::vector<const std::string*>{&r.figure, &r.value, &r.ratio, &r.goal, &r.met};
    };
    const Row header{"figure", "value", "ratio", "goal", "met"};
    std::vector<std::size_t> width(5, 0);
    auto widen = [&](const Row& r) {
        auto f = fields(r);
        for (std::size_t i = 0; i < f.size(); ++i) width[i] = std::max(width[i], f[i]->size());
    };
    widen(header);
    for (const auto& r : rows) widen(r);
    // Numbers right-aligned, words left.
    auto line = [&](const Row& r) {
        auto f = fields(r);
        std::printf("| %-*s | %*s | %*s | %-*s | %-*s |\n", int(width[0]), f[0]->c_str(), int(width[1]),
                    f[1]->c_str(), int(width[2]), f[2]->c_str(), int(width[3]), f[3]->c_str(), int(width[4]),
                    f[4]->c_str());
    };
    line(header);
    std::printf("|");
    for (std::size_t w : width) std::printf("%s|", std::string(w + 2, '-').c_str());
    std::printf("\n");
    for (const auto& r : rows) line(r);
}

}  // namespace bench
