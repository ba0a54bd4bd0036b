/*
 * Places the help check ahead of each described command's work: execute either prints the stored
 * help and returns success, or hands the unchanged arguments to the virtual run.
 * PlaceholderCommand's run ignores them and prints its stored report.
 */
#include "commands/described_command.hpp"

#include <algorithm>

#include "commands/report.hpp"
#include "lib/output.hpp"

namespace quillon {

bool wants_help(const Args& args) {
    return std::ranges::find(args, "--help") != args.end() || std::ranges::find(args, "-h") != args.end();
}

CommandResult DescribedCommand::execute(const Args& args) {
    if (wants_help(args)) {
        show_help();
        return {};
    }
    return run(args);
}

void DescribedCommand::show_help() const { out(info_.help); }

CommandResult PlaceholderCommand::run(const Args&) {
    Report(report_.title, report_.underline).close(report_.next_line);
    return {};
}

}  // namespace quillon
