// Runs a program with the signal state a careless parent may leave behind:
// SIGCHLD, SIGTERM, SIGINT and SIGHUP ignored, SIGTERM, SIGINT and SIGUSR1
// blocked. Both survive exec.

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: odd_signals PROGRAM [ARG...]\n");
        return 2;
    }
    std::signal(SIGCHLD, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
