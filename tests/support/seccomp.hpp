#pragma once
// Plays a kernel that lacks a system call, for code that must fall back.

namespace testing_support {

// From now on `syscall_number` fails with `error` in this process and in every
// process it starts. It cannot be undone, so use it only in a process of the
// test's own (a death test). False when the kernel refuses the filter.
bool refuse_syscall(long syscall_number, int error);

// Whether this kernel can filter system calls at all.
bool can_refuse_syscalls();

}  // namespace testing_support
