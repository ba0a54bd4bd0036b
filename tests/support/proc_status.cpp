#include "support/proc_status.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace testing_support {

unsigned long long signal_mask(const std::string& status, const std::string& field) {
    auto at = status.find(field + ":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << field << " in " << status;
        return ~0ull;
    }
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

std::size_t memory_bytes(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line[field.size()] == ':') return std::stoul(line.substr(field.size() + 1)) * 1024;
    ADD_FAILURE() << "no " << field << " for " << pid;
    return 0;
}

}  // namespace testing_support
