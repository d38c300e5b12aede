// This process's children as /proc shows them: how the shell finds the web
// process of a page it has just loaded, ends it once the page has gone, and
// knows when it has left the system.
//
// A process is named by its id and its start time, so that an id the
// system hands on to a new process after the old one has been reaped is
// never taken for the old one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillory::platform::linux_backend {

struct ProcessId {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;  // since boot, in clock ticks (/proc/PID/stat, field 22)

  friend bool operator==(const ProcessId&, const ProcessId&) = default;
};

// The running children of this process (zombies left out) whose name
// (/proc/PID/comm, cut by the kernel at 15 bytes) is `name`.
[[nodiscard]] std::vector<ProcessId> running_children_named(std::string_view name);

// Kills the process (SIGKILL) if it is still that process: its id is held
// (a pidfd) before its start time is checked, so a process that has taken
// the id over is never signalled. False when it had already left.
[[nodiscard]] bool kill_process(const ProcessId& process);

// Has the process left /proc, reaped by its parent (or its id taken by
// another process since)? A zombie has not.
[[nodiscard]] bool has_left(const ProcessId& process);

}  // namespace quillory::platform::linux_backend
