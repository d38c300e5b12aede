// Another process holding the data directory's lock (a stopped
// quillory-invoke, a hung network file system, `flock -x vault.lock sleep`):
// every write waits for it only up to its limit of awake time and then
// answers vaultBusy with nothing changed, and a lock of the session, by any
// path, neither waits for that process nor lets the waiting save write.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "commands/command_world.h"
#include "fakes/poll.h"
#include "vault/data_dir_lock.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The lock file of `data_dir` held by an open file of the test's own, as
// another process would hold it.
class OtherProcessHolds {
 public:
  explicit OtherProcessHolds(const fs::path& data_dir)
      : fd_(::open((data_dir / vault::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  OtherProcessHolds(const OtherProcessHolds&) = delete;
  OtherProcessHolds& operator=(const OtherProcessHolds&) = delete;
  ~OtherProcessHolds() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

json busy_envelope() {
  return error_envelope("vaultBusy", "another process is writing the vault; try again");
}

// Whether a write is waiting for the lock: it pauses on the awake clock.
bool waits_for_the_lock(CommandWorld& world) {
  return fakes::poll_until([&] { return world.awake_clock.waiting() > 0; });
}

struct BusyWrite {
  const char* name;
  bool unlocked;  // the session the write needs
  std::function<PendingReply(CommandWorld&, const json& vault)> start;
};

const BusyWrite kBusyWrites[] = {
    {"Save", true,
     [](CommandWorld& w, const json& vault) {
       return w.start("save_vault", {{"vault", vault}});
     }},
    {"ChangeOfTheMasterPassword", true,
     [](CommandWorld& w, const json&) {
       return w.start("change_master_password",
                      {{"oldPassword", kPassword}, {"newPassword", "another long password"}});
     }},
    {"CreationOfAVault", false,
     [](CommandWorld& w, const json&) {
       fs::remove(w.vault_file());
       return w.start("create_vault", {{"masterPassword", kPassword}});
     }},
    {"Restore", false,
     [](CommandWorld& w, const json&) {
       fs::copy_file(w.vault_file(), w.root.path() / "other.json");
       w.chooser.answer((w.root.path() / "other.json").string());
       EXPECT_EQ(w.call("restore_vault_pick"), value_envelope(nullptr));
       return w.start("restore_vault_apply");
     }},
};

class EveryWriteWhileAnotherProcessHoldsTheLock : public ::testing::TestWithParam<BusyWrite> {};

TEST_P(EveryWriteWhileAnotherProcessHoldsTheLock, AnswersVaultBusyAfterTheLimitAndChangesNothing) {
  const BusyWrite& c = GetParam();
  CommandWorld world;
  world.write_sample_vault();
  json vault = json::object();
  if (c.unlocked) vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  OtherProcessHolds holder(world.data_dir());
  const std::string before = read_file(world.vault_file());

  PendingReply reply = c.start(world, vault);
  ASSERT_TRUE(waits_for_the_lock(world));
  // Short of the limit it still waits; at the limit it gives up.
  world.awake_clock.advance(vault::kDataDirLockWaitLimit - 1ms);
  EXPECT_FALSE(reply.arrives_within(50ms));
  world.awake_clock.advance(1ms);
  ASSERT_TRUE(reply.arrives_within(fakes::kPollLimit)) << "still waiting for the other process";
  EXPECT_EQ(reply.get(), busy_envelope());

  if (fs::exists(world.vault_file())) {
    EXPECT_EQ(read_file(world.vault_file()), before);
  }
  EXPECT_FALSE(fs::exists(world.backups_dir()));
  EXPECT_EQ(world.unlocked(), c.unlocked) << "a busy data directory ends no session";
  holder.release();
}

INSTANTIATE_TEST_SUITE_P(Writes, EveryWriteWhileAnotherProcessHoldsTheLock, ::testing::ValuesIn(kBusyWrites),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BusyDataDirectory, ASaveAfterTheOtherProcessLetsGoIsWritten) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  OtherProcessHolds holder(world.data_dir());
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(waits_for_the_lock(world));
  holder.release();
  world.awake_clock.advance(vault::kDataDirLockLastPause);
  EXPECT_EQ(save.get(), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);
}

// Each way a lock reaches the application state.
struct LockPath {
  const char* name;
  std::function<bool(CommandWorld&)> lock;  // true once the lock has answered
};

const LockPath kLockPaths[] = {
    {"TheLockCommand",
     [](CommandWorld& w) {
       PendingReply locked = w.start("lock");
       return locked.arrives_within(fakes::kPollLimit) && locked.get() == value_envelope(nullptr);
     }},
    // Sleep, screen lock, window close and page load: on the main thread.
    {"ALockOnTheMainThread",
     [](CommandWorld& w) {
       std::promise<void> locked;
       std::future<void> done = locked.get_future();
       w.main_thread.post([&] {
         lock_app_state(w.state);
         w.context->clipboard.clear_clipboard_now();
         locked.set_value();
       });
       return done.wait_for(fakes::kPollLimit) == std::future_status::ready;
     }},
};

class ALockWhileASaveWaitsForAnotherProcess : public ::testing::TestWithParam<LockPath> {};

TEST_P(ALockWhileASaveWaitsForAnotherProcess, EndsTheSessionWithoutWaitingAndTheSaveWritesNothing) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  vault["entries"][0]["notes"] = "never written";
  OtherProcessHolds holder(world.data_dir());
  const std::string before = read_file(world.vault_file());
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(waits_for_the_lock(world));

  // The other process still holds the lock throughout.
  const bool lock_answered = GetParam().lock(world);
  EXPECT_TRUE(lock_answered) << "the lock waited for the other process";
  EXPECT_FALSE(world.unlocked());
  // The save gives up at its next try, with no awake time passing.
  EXPECT_TRUE(save.arrives_within(fakes::kPollLimit)) << "the save still waits";
  holder.release();
  EXPECT_EQ(save.get(), error_envelope("locked", "vault is locked"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_FALSE(fs::exists(world.backups_dir()));
}

INSTANTIATE_TEST_SUITE_P(Paths, ALockWhileASaveWaitsForAnotherProcess, ::testing::ValuesIn(kLockPaths),
                         [](const auto& test) { return std::string(test.param.name); });

class ALockWhileARestoreWaitsForAnotherProcess : public ::testing::TestWithParam<LockPath> {};

// The restore has locked the program itself; a later lock (a screen lock,
// say) gives it up before it changes anything, without waiting for the
// other process.
TEST_P(ALockWhileARestoreWaitsForAnotherProcess, GivesTheRestoreUpAndTheVaultStaysAsItWas) {
  CommandWorld world;
  world.write_sample_vault();
  const fs::path other = world.root.path() / "other.json";
  fs::copy_file(world.vault_file(), other);
  world.chooser.answer(other.string());
  ASSERT_EQ(world.call("restore_vault_pick"), value_envelope(nullptr));
  world.write_sample_vault(5);  // the live vault differs from the candidate
  const std::string before = read_file(world.vault_file());
  OtherProcessHolds holder(world.data_dir());
  PendingReply restore = world.start("restore_vault_apply");
  ASSERT_TRUE(waits_for_the_lock(world));

  EXPECT_TRUE(GetParam().lock(world)) << "the lock waited for the other process";
  EXPECT_TRUE(restore.arrives_within(fakes::kPollLimit)) << "the restore still waits";
  holder.release();
  EXPECT_EQ(restore.get(), error_envelope("locked", "vault is locked"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  for (const auto& entry : fs::directory_iterator(world.data_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("vault.before-restore-")) << "a safety copy";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ALockWhileARestoreWaitsForAnotherProcess, ::testing::ValuesIn(kLockPaths),
                         [](const auto& test) { return std::string(test.param.name); });

// An unlock while the restore waits would leave a session whose next save
// seals the old vault over the restored file. The unlock installs only under
// vault.lock, for the file then on disk, so it waits for the other process
// too; whichever of the two then takes the lock first, the other gives up:
// either the unlock's session is for the file that stays, or the restored
// file stays and no session is left.
TEST(BusyDataDirectory, AnUnlockWhileARestoreWaitsForAnotherProcessLeavesNoSessionForAReplacedFile) {
  CommandWorld world;
  world.write_sample_vault();
  const fs::path other = world.root.path() / "other.json";
  fs::copy_file(world.vault_file(), other);
  const std::string restored_bytes = read_file(other);
  world.chooser.answer(other.string());
  ASSERT_EQ(world.call("restore_vault_pick"), value_envelope(nullptr));
  world.write_sample_vault(5);
  const std::string before = read_file(world.vault_file());
  OtherProcessHolds holder(world.data_dir());
  PendingReply restore = world.start("restore_vault_apply");
  ASSERT_TRUE(waits_for_the_lock(world));

  PendingReply unlock = world.start("unlock", {{"masterPassword", kPassword}});
  ASSERT_TRUE(fakes::poll_until([&] { return world.awake_clock.waiting() >= 2; }))
      << "the unlock does not wait for the data directory";
  EXPECT_FALSE(restore.arrives_within(std::chrono::milliseconds(0)));
  EXPECT_FALSE(unlock.arrives_within(std::chrono::milliseconds(0)));
  holder.release();
  const json restored = restore.get();
  const json unlocked = unlock.get();
  if (unlocked["ok"] == true) {
    EXPECT_EQ(restored, error_envelope("locked", "vault is locked"));
    EXPECT_EQ(read_file(world.vault_file()), before);
    EXPECT_TRUE(world.unlocked());
  } else {
    EXPECT_EQ(unlocked, error_envelope("locked", "vault is locked"));
    EXPECT_EQ(restored, value_envelope(nullptr));
    EXPECT_EQ(read_file(world.vault_file()), restored_bytes);
    EXPECT_FALSE(world.unlocked());
  }
}

TEST(BusyDataDirectory, ASaveForASessionThatALockAndAnUnlockReplacedWritesNothing) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  vault["entries"][0]["notes"] = "from the old session";
  OtherProcessHolds holder(world.data_dir());
  const std::string before = read_file(world.vault_file());
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(waits_for_the_lock(world));
  // Locked and unlocked again while the save waited: a new session.
  ASSERT_TRUE(world.start("lock").arrives_within(fakes::kPollLimit));
  holder.release();
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  world.awake_clock.advance(vault::kDataDirLockLastPause);
  EXPECT_EQ(save.get(), error_envelope("locked", "vault is locked"));
  EXPECT_EQ(read_file(world.vault_file()), before);
}

}  // namespace
}  // namespace quillory::commands
