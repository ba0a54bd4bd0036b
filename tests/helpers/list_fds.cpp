// A stand-in child program that reports the descriptors it was started with:
// their numbers, in order and blank-separated, on standard error, then exit
// status 1, so that a daemon step puts the list into its failure text.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

int main() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        std::perror("/proc/self/fd");
        return 2;
    }
    std::vector<int> fds;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(dir)) fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
    text += "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    return 1;
}
