#include "platform/linux/child_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace quillory::platform::linux_backend {

namespace {

struct Stat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
  std::uint64_t start_ticks = 0;
};

// /proc/PID/stat: "pid (name) state ppid ... starttime ..."; the name may
// hold spaces and parentheses, so the fields are counted from its last ')'.
std::optional<Stat> read_stat(pid_t pid) {
  // Plain reads: a process that ends between the open and the read fails the
  // read with ESRCH, which a std::ifstream would throw from its buffer.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      if (got < 0) return std::nullopt;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Stat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  // From the third field (the state) on; the start time is the 22nd.
  std::istringstream fields(text.substr(close + 1));
  fields >> stat.state >> stat.parent;
  std::string skipped;
  for (int field = 5; field < 22; ++field) fields >> skipped;
  fields >> stat.start_ticks;
  if (!fields) return std::nullopt;
  return stat;
}

}  // namespace

std::vector<ProcessId> running_children_named(std::string_view name) {
  std::vector<ProcessId> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc.get())) {
    pid_t pid = 0;
    const std::string_view digits(entry->d_name);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    const std::optional<Stat> stat = read_stat(pid);
    if (!stat || stat->parent != self || stat->state == 'Z' || stat->name != name) continue;
    found.push_back({pid, stat->start_ticks});
  }
  return found;
}

bool kill_process(const ProcessId& process) {
  if (process.pid <= 0) return false;
  const int held = static_cast<int>(syscall(SYS_pidfd_open, process.pid, 0));
  if (held < 0) return false;  // gone (or reaped) already
  bool killed = false;
  if (!has_left(process)) {
    killed = syscall(SYS_pidfd_send_signal, held, SIGKILL, nullptr, 0) == 0;
  }
  close(held);
  return killed;
}

bool has_left(const ProcessId& process) {
  const std::optional<Stat> stat = read_stat(process.pid);
  return !stat || stat->start_ticks != process.start_ticks;
}

}  // namespace quillory::platform::linux_backend
