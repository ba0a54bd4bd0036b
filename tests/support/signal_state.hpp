#pragma once
// Reading a process's signal state from its /proc/<pid>/status text.

#include <string>

namespace testing_support {

// The "SigBlk", "SigIgn", ... mask of a status text; all bits set (and a
// test failure) when the field is missing.
unsigned long long signal_mask(const std::string& status, const std::string& field);

// A signal's bit in such a mask.
constexpr unsigned long long signal_bit(int signal) { return 1ull << (signal - 1); }

}  // namespace testing_support
