#include "support/capture.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testing_support {

std::string capture_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    int saved = ::dup(1);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    std::string captured;
    // Read on the side so a large output cannot fill the pipe and block body().
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) captured.append(buffer, static_cast<size_t>(n));
    });
    body();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    reader.join();
    ::close(fds[0]);
    return captured;
}

}  // namespace testing_support
