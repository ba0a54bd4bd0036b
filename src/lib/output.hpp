#pragma once
// Everything the client writes to standard output (reports, help, usage and
// version texts, log lines) goes through out(), unbuffered, so that it keeps
// its place among the log lines written to the same stream. The first write
// that fails is remembered and ends all writing to standard output; the run
// then fails with it (main).

#include <string_view>

namespace quillon {

// The whole text, in one write(2) unless the stream takes less at a time.
void out(std::string_view text);
void out_line(std::string_view line);

// The errno of the first failed write to standard output; 0 while none failed.
int stdout_failure();
// Counts as a failed write, for a standard output that is unusable from the
// start or a stdio flush that failed; only the first failure is kept.
void note_stdout_failure(int errnum);

}  // namespace quillon
