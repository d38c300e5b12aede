// The name the system shows for the program's process (/proc/PID/comm),
// which pgrep, pidof, killall and system monitors look for.
#pragma once

namespace quillory::platform::linux_backend {

// Names the process after the program's file, `program_path` being the
// program's argv[0]. The kernel names a process after the file it started,
// which is the dynamic loader's when the program is started through it
// ("ld-linux-x86-64.so.2 quillory"); the loader hands the program its own
// path as argv[0]. Names longer than the kernel keeps (15 bytes) are cut
// there. False when the name could not be set.
[[nodiscard]] bool name_process_after_program(const char* program_path) noexcept;

}  // namespace quillory::platform::linux_backend
