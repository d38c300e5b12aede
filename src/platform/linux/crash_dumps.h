// Keeps the program's memory, an unlocked vault with it, out of crash dumps.
#pragma once

namespace quillory::platform::linux_backend {

// Sets the core file size limit of the process to 0, which the processes
// it starts (the web and network processes) inherit, and marks the process
// as not dumpable: a crash then writes no core file, and a crash reporter
// that the kernel hands dumps to is given none.
//
// Costs: a debugger of the same user can no longer attach to the program,
// nor read its memory through /proc (root still can); a crash leaves no
// core to study (a build for debugging runs under a debugger from the
// start).
//
// Call first thing in `main`, before any other process starts. False when
// either setting was refused (the program goes on; the caller says so).
[[nodiscard]] bool keep_memory_out_of_crash_dumps() noexcept;

// Makes the process dumpable for as long as it lives, then puts back the
// setting it found. The desktop portal (xdg-desktop-portal), through which
// GTK's file panels go in a sandbox or under GTK_USE_PORTAL=1, tells its
// callers apart by opening /proc/PID/root, which no other process of the
// user may open in a process that is not dumpable: it refuses the call,
// and the panel ends as if cancelled. So a file panel is open with this in
// scope: other processes of the user may read the program's memory while
// the user has a panel open, as they may any other program's; the core
// limit stays 0, so a crash meanwhile still writes no core file.
class DumpableWhileInScope {
 public:
  DumpableWhileInScope() noexcept;
  ~DumpableWhileInScope();
  DumpableWhileInScope(const DumpableWhileInScope&) = delete;
  DumpableWhileInScope& operator=(const DumpableWhileInScope&) = delete;

 private:
  bool was_dumpable_;
};

}  // namespace quillory::platform::linux_backend
