#pragma once
// Reading a process's state from its /proc/<pid>/status text.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// The "SigBlk", "SigIgn", ... mask of a status text; all bits set (and a
// test failure) when the field is missing.
unsigned long long signal_mask(const std::string& status, const std::string& field);

// A signal's bit in such a mask.
constexpr unsigned long long signal_bit(int signal) { return 1ull << (signal - 1); }

// Resident and peak figures of a process, in bytes: "VmRSS", "VmHWM"; 0 (and
// a test failure) when the field is missing.
std::size_t memory_bytes(pid_t pid, std::string_view field);

}  // namespace testing_support
