/*
 * Writes text straight to standard output and remembers the first failure in one atomic. out()
 * repeats short and interrupted writes and waits when a non-blocking stream is full. Once a
 * failure is noted, later calls write nothing.
 */
#include "lib/output.hpp"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace quillon {

namespace {

std::atomic<int> first_failure{0};

// A non-blocking standard output that is full only has to be waited for.
void wait_until_writable() {
    pollfd fd{STDOUT_FILENO, POLLOUT, 0};
    // Only an interrupted poll is repeated. Other errors are noted, which also ends the loop in
    // out().
    while (::poll(&fd, 1, -1) < 0) {
        if (errno != EINTR) {
            note_stdout_failure(errno);
            return;
        }
    }
}

}  // namespace

int stdout_failure() { return first_failure.load(); }

void note_stdout_failure(int errnum) {
    int none = 0;
    // The exchange succeeds only from 0, so later failures change nothing. An errnum of 0 becomes
    // EIO because 0 means that nothing failed.
    first_failure.compare_exchange_strong(none, errnum != 0 ? errnum : EIO);
}

void out(std::string_view text) {
    while (!text.empty() && stdout_failure() == 0) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
        } else if (n == 0) {
            note_stdout_failure(EIO);  // a stream that takes nothing never will
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_writable();
        } else if (errno != EINTR) {
            note_stdout_failure(errno);
        }
    }
}

void out_line(std::string_view line) {
    std::string buffer;
    // Text and newline share one buffer so that they are offered to write(2) together.
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    out(buffer);
}

}  // namespace quillon
