/*
 * Tests the Linux child-process helpers against a real /bin/sleep started with posix_spawn.
 * running_children_named must find the child by name and pid. has_left must report it gone only
 * after it is reaped. kill_process must signal it only when both the pid and start_ticks match.
 * Pairing a pid with its start time lets a reused pid be told apart from the process first found.
 */
#include "platform/linux/child_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace quillory::platform::linux_backend {
namespace {

// A child that runs until killed, reaped by the test when it says so.
class SleepingChild {
 public:
  SleepingChild() {
    char program[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    // On failure pid_ is 0; the tests check for that and the destructor then does nothing.
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;
  // Killing and reaping here leaves no child behind when a test stops early on a failed assertion.
  ~SleepingChild() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    reap();
  }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Kills it and waits until it has exited, leaving it a zombie.
  void kill_unreaped() {
    kill(pid_, SIGKILL);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child waitable, so it is not reaped until reap
    // runs.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT), 0);
  }
  void reap() {
    int status = 0;
    // Zeroing pid_ as it is read keeps the destructor from signalling or waiting on that pid again
    // once it is free for reuse.
    waitpid(std::exchange(pid_, 0), &status, 0);
  }

 private:
  pid_t pid_ = 0;
};

// Returns the running child under `name` whose pid matches, or nothing.
std::optional<ProcessId> find(std::string_view name, pid_t pid) {
  for (const ProcessId& process : running_children_named(name)) {
    if (process.pid == pid) return process;
  }
  return std::nullopt;
}

TEST(ChildProcesses, AChildIsFoundByItsNameAndCountsAsGoneOnlyOnceReaped) {
  SleepingChild child;
  ASSERT_NE(child.pid(), 0);
  // posix_spawn returns once the child runs its program, under its name.
  const std::optional<ProcessId> found = find("sleep", child.pid());
  ASSERT_TRUE(found);
  EXPECT_FALSE(find("WebKitWebProces", child.pid())) << "another name";
  EXPECT_FALSE(has_left(*found));

  child.kill_unreaped();
  EXPECT_FALSE(find("sleep", child.pid())) << "a zombie runs no more";
  EXPECT_FALSE(has_left(*found)) << "a zombie is still listed";

  child.reap();
  EXPECT_TRUE(has_left(*found));
}

TEST(ChildProcesses, AnIdWithAnotherStartTimeIsAnotherProcess) {
  SleepingChild child;
  const std::optional<ProcessId> found = find("sleep", child.pid());
  ASSERT_TRUE(found);
  const struct {
    const char* name;
    ProcessId process;
    bool left;
  } cases[] = {
      {"the child as found", *found, false},
      {"the child's id with a later start time (the id handed on)", {child.pid(), found->start_ticks + 1}, true},
      {"this process's id with another start time", {getpid(), 1}, true},
      {"an id no process has", {0, 0}, true},
  };
  // The second case is the same running pid with another start time, yet has_left reports it as
  // gone.
  for (const auto& c : cases) EXPECT_EQ(has_left(c.process), c.left) << c.name;
}

TEST(ChildProcesses, AKillReachesOnlyTheProcessNamed) {
  SleepingChild child;
  const std::optional<ProcessId> found = find("sleep", child.pid());
  ASSERT_TRUE(found);

  // Another process's start time under the same id: left alone.
  EXPECT_FALSE(kill_process({child.pid(), found->start_ticks + 1}));
  siginfo_t info{};
  // WNOHANG with WNOWAIT only looks. si_pid stays 0 while the child has not changed state, which
  // shows the mismatched kill sent nothing.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "the child was signalled";

  EXPECT_TRUE(kill_process(*found));
  info = {};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(info.si_code, CLD_KILLED);
  EXPECT_EQ(info.si_status, SIGKILL);
  child.reap();
  // After the reap the same id no longer names a process, so there is nothing to kill.
  EXPECT_FALSE(kill_process(*found)) << "it has left";
}

}  // namespace
}  // namespace quillory::platform::linux_backend
