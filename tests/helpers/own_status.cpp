// A stand-in child program that reports the state it was started with: its
// own /proc/self/status, then a line "Stdin:\t" and where its standard input
// leads, on standard error, then exit status 1, so that a daemon step puts
// the report into its failure text. Read by the process itself, the report
// shows what its starter gave it, not what a shell in between made of that.

#include <fcntl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

int main() {
    std::string report;
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    char link[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/fd/0", link, sizeof link);
    report += "Stdin:\t" + (n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string("(none)")) + "\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
    return 1;
}
