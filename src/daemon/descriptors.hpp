#pragma once

namespace quillond {

// Marks every descriptor from 3 up close-on-exec, so that what the daemon was
// started with (a service manager's or a shell's extra descriptors) stays in
// the daemon and reaches none of its child programs.
void keep_inherited_descriptors_from_children();

}  // namespace quillond
