// Keeps the program's memory, an unlocked vault with it, out of crash dumps.
#pragma once

namespace quillory::platform::linux_backend {

// Sets the core file size limit of the process to 0, which the processes
// it starts (the web and network processes) inherit, and marks the process
// as not dumpable: a crash then writes no core file, and a crash reporter
// that the kernel hands dumps to is given none.
//
// It stays so for the whole run, file panels included: the desktop portal,
// which cannot read such a caller, is asked from a helper process of its
// own (file_panel_helper.h).
//
// Costs: a debugger of the same user can no longer attach to the program,
// nor read its memory through /proc (root still can); a crash leaves no
// core to study (a build for debugging runs under a debugger from the
// start).
//
// Call first thing in `main`, before any other process starts. False when
// either setting was refused (the program goes on; the caller says so).
[[nodiscard]] bool keep_memory_out_of_crash_dumps() noexcept;

}  // namespace quillory::platform::linux_backend
