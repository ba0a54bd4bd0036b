// The child programs of `quillon status` run alone, from a process built like
// quillon, through the same runner: the floor for that command.
#include <unistd.h>

#include "common/process.hpp"

int main() {
    common::run_process("ostree", {"--version"});
    common::run_process("uname", {"-m"});
    common::run_process("ostree", {"--version"});
    if (::access("/run/ostree-booted", F_OK) == 0) common::run_process("ostree", {"admin", "status"});
    return 0;
}
