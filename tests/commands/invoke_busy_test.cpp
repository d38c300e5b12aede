// quillory-invoke while another process, `flock -x vault.lock sleep 600`,
// holds the data directory's lock: a save waits for its limit of awake time
// and answers vaultBusy with vault.json unchanged; once that process has
// ended, the next save is written. Real processes and the real clock: this
// test takes the ten seconds of the wait.
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "commands/command_world.h"
#include "commands/invoke_process.h"
#include "fakes/poll.h"
#include "vault/data_dir_lock.h"

namespace quillory::commands {
namespace {

using namespace testing;

// Whether some open file holds the lock file's lock.
bool lock_is_held(const fs::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// flock(1) holding `lock_file` until it is ended.
class FlockHolder {
 public:
  explicit FlockHolder(const fs::path& lock_file) {
    std::string program = "/usr/bin/flock";
    std::string exclusive = "-x";
    std::string path = lock_file.string();
    std::string sleep = "sleep";
    std::string seconds = "600";
    char* argv[] = {program.data(), exclusive.data(), path.data(), sleep.data(), seconds.data(), nullptr};
    // A process group of its own: flock's sleep inherits the locked open
    // file, so both must end.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    spawned_ = ::posix_spawn(&pid_, program.c_str(), nullptr, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
  }
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;
  ~FlockHolder() { end(); }
  bool spawned() const { return spawned_; }
  // Ends flock and its sleep: the group this holder started.
  void end() {
    if (!spawned_) return;
    spawned_ = false;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  bool spawned_ = false;
};

TEST(InvokeWhileAnotherProcessHoldsTheLock, ASaveAnswersVaultBusyAndTheNextOneAfterItEndsIsWritten) {
  fakes::TempDir home;
  const fs::path data_dir = home.path() / "Library" / "Application Support" / "Quillory";
  {
    CommandWorld world;
    world.write_vault_file(vault::testing::generate_vault(3));
    fs::create_directories(data_dir.parent_path());
    fs::rename(world.data_dir(), data_dir);
  }
  InvokeProcess invoke(home.path().string(), QUILLORY_INVOKE_PROGRAM);
  ASSERT_TRUE(invoke.spawned());
  json vault = invoke.call("unlock", {{"masterPassword", kPassword}})["value"];
  ASSERT_TRUE(vault.is_object());
  vault["entries"][0]["notes"] = "saved after the other process ended";
  const std::string before = read_file(data_dir / "vault.json");

  FlockHolder holder(data_dir / vault::kLockFileName);
  ASSERT_TRUE(holder.spawned());
  ASSERT_TRUE(fakes::poll_until([&] { return lock_is_held(data_dir / vault::kLockFileName); }));

  const auto started = std::chrono::steady_clock::now();
  const json busy = invoke.call("save_vault", {{"vault", vault}});
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(busy, error_envelope("vaultBusy", "another process is writing the vault; try again"));
  EXPECT_EQ(read_file(data_dir / "vault.json"), before);
  EXPECT_FALSE(fs::exists(data_dir / "vault.json.tmp"));
  EXPECT_TRUE(lock_is_held(data_dir / vault::kLockFileName)) << "held throughout";
  // A figure for the record, not a condition: the wait's limit is awake time.
  RecordProperty("vault_busy_after_seconds", std::to_string(waited.count()));
  std::printf("vaultBusy answered after %.2f s\n", waited.count());

  holder.end();
  EXPECT_EQ(invoke.call("save_vault", {{"vault", vault}}), value_envelope({{"backupWarning", false}}));
  EXPECT_NE(read_file(data_dir / "vault.json"), before);
  EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace quillory::commands
