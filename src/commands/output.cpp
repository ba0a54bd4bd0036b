#include "commands/output.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace quillon {

void out(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed or broken stdout is not the command's failure
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void out_line(std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    out(buffer);
}

}  // namespace quillon
