// A session is installed only for the vault file that is on disk, and a call
// made before a lock answers as locked, however long it waited for a worker.
//
// An unlock (or a creation) that read vault.json, and whose file another
// write replaced or wrote over before the install, would leave a session
// whose next save seals the old vault under the old key over the new file: a
// restore, a change of the master password, or a vault copied onto the file
// in place, silently undone. Each test holds the command at the moment in
// question (a held keyring call, a held rename, a held chmod, a held
// vault.lock, held workers) until the other side has acted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/command_world.h"
#include "commands/lock_paths.h"
#include "fakes/gate.h"
#include "fakes/poll.h"
#include "vault/data_dir_lock.h"
#include "vault/default_vault.h"
#include "vault/restore.h"

namespace quillory::commands {
namespace {

using namespace testing;
using fakes::FsOp;
using fakes::Gate;
using Op = fakes::FakeKeychain::Op;

const json kLocked = error_envelope("locked", "vault is locked");
constexpr std::string_view kOtherPassword = "another long password";

// The vault file a world's vault would be, sealed under `password`, with
// `entries` entries: what another copy of the program puts in place.
std::string other_vault_bytes(std::size_t entries, std::string_view password) {
  CommandWorld other;
  other.write_sample_vault(entries, password);
  return read_file(other.vault_file());
}

// Another writer that takes no vault.lock (a copy onto the file, `rsync
// --inplace -t`) writes `bytes`, of the file's own size, over vault.json
// where it is and puts its times back to the nanosecond: inode, size and
// modification time are all as they were.
void overwrite_in_place_keeping_times(const fs::path& file, const std::string& bytes) {
  ASSERT_EQ(fs::file_size(file), bytes.size());
  ASSERT_TRUE(fakes::write_in_place_keeping_times(file, bytes));
}

// Another vault sealed under `password`, as long as vault.json is now (the
// header's JSON ends in white space up to that size), and its number of
// entries: two where they fit, else none (a fresh vault's, as small as a
// vault file comes).
struct SameSizeVault {
  std::string bytes;
  std::size_t entries;
};
SameSizeVault other_vault_of_the_same_size(const fs::path& file, std::string_view password) {
  const std::size_t size = fs::file_size(file);
  SameSizeVault other{other_vault_bytes(2, password), 2};
  if (other.bytes.size() > size) {
    CommandWorld another;
    another.write_vault_file(vault::default_vault(another.random), password);
    other = {read_file(another.vault_file()), 0};
  }
  EXPECT_LE(other.bytes.size(), size) << "no other vault fits in the file's size";
  other.bytes.resize(size, ' ');
  return other;
}

// Another copy of the program replacing vault.json, as it does: by a rename
// under vault.lock; or another writer copying a vault over it in place.
struct Replacement {
  const char* name;
  std::string_view password_after;                    // what opens the file put in place
  std::function<std::size_t(CommandWorld&)> replace;  // answers its number of entries
};

const Replacement kReplacements[] = {
    // Its own session, under another password: a change of the password.
    {"AnotherCopyChangesThePassword", kOtherPassword,
     [](CommandWorld& w) {
       w.write_sample_vault(2, kOtherPassword);
       return std::size_t{2};
     }},
    // A backup under the same password: the old key still opens it, which is
    // why only the file's identity can tell.
    {"AnotherCopyRestoresABackup", kPassword,
     [](CommandWorld& w) {
       const std::string bytes = other_vault_bytes(2, kPassword);
       EXPECT_TRUE(vault::put_restored_vault(w.context->storage(), w.data_dir(),
                                             {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
                       .ok());
       return std::size_t{2};
     }},
    // In place, with the times put back: only the bytes tell.
    {"AnotherWriterCopiesAVaultOfAnotherPasswordOverIt", kOtherPassword,
     [](CommandWorld& w) {
       const SameSizeVault other = other_vault_of_the_same_size(w.vault_file(), kOtherPassword);
       overwrite_in_place_keeping_times(w.vault_file(), other.bytes);
       return other.entries;
     }},
    {"AnotherWriterCopiesAVaultOfTheSamePasswordOverIt", kPassword,
     [](CommandWorld& w) {
       const SameSizeVault other = other_vault_of_the_same_size(w.vault_file(), kPassword);
       overwrite_in_place_keeping_times(w.vault_file(), other.bytes);
       return other.entries;
     }},
};

// A command that opens a file and installs a session for it, with the
// replacement made right before it takes vault.lock to install: after it
// has read and decrypted (or written) its file.
struct Opener {
  const char* name;
  std::function<PendingReply(CommandWorld&, const std::function<void()>& replace)> start;
};

// Runs `action` just before the `nth` take of vault.lock from now on.
void before_lock_take(CommandWorld& w, unsigned nth, std::function<void()> action) {
  w.files.before_call(FsOp::TryLockExclusive, w.files.calls(FsOp::TryLockExclusive) + nth, std::move(action));
}

// A five-entry vault, locked, with fingerprint unlock on.
void write_vault_with_fingerprint_unlock(CommandWorld& w) {
  w.wall_clock.set(1'718'000'000);
  w.boot_time.set(1'718'000'000 - 86'400);
  w.write_sample_vault(5);
  EXPECT_EQ(w.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  EXPECT_EQ(w.call("enable_biometrics")["ok"], true);
  EXPECT_EQ(w.call("lock")["ok"], true);
}

const Opener kOpeners[] = {
    {"Unlock",
     [](CommandWorld& w, const std::function<void()>& replace) {
       w.write_sample_vault(5);
       before_lock_take(w, 1, replace);
       return w.start("unlock", {{"masterPassword", kPassword}});
     }},
    {"FingerprintUnlock",
     [](CommandWorld& w, const std::function<void()>& replace) {
       write_vault_with_fingerprint_unlock(w);
       before_lock_take(w, 1, replace);
       return w.start("unlock_with_biometrics");
     }},
    // Its first take of vault.lock is its own write, the second the install.
    {"Creation",
     [](CommandWorld& w, const std::function<void()>& replace) {
       before_lock_take(w, 2, replace);
       return w.start("create_vault", {{"masterPassword", kPassword}});
     }},
};

class AFileReplacedBeforeTheInstall : public ::testing::TestWithParam<std::tuple<Opener, Replacement>> {};

TEST_P(AFileReplacedBeforeTheInstall, InstallsNothingAndTheNextUnlockOpensTheNewFile) {
  const auto& [opener, replacement] = GetParam();
  CommandWorld world;
  std::size_t entries_after = 0;
  PendingReply reply = opener.start(
      world, [&world, &replacement, &entries_after] { entries_after = replacement.replace(world); });
  EXPECT_EQ(reply.get(), kLocked);
  EXPECT_FALSE(world.unlocked());
  // The file put in place stays, and opens with its own password.
  const json next = world.call("unlock", {{"masterPassword", replacement.password_after}});
  ASSERT_EQ(next["ok"], true) << next;
  EXPECT_EQ(next["value"]["entries"].size(), entries_after);
}

INSTANTIATE_TEST_SUITE_P(Moments, AFileReplacedBeforeTheInstall,
                         ::testing::Combine(::testing::ValuesIn(kOpeners),
                                            ::testing::ValuesIn(kReplacements)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "Then" +
                                  std::get<1>(test.param).name;
                         });

// The control: a file left as it was is installed, also when another copy
// only took and released vault.lock (a write that changed nothing).
TEST(FileOnDisk, AnUntouchedFileIsInstalledAfterAnotherHolderOfTheLock) {
  CommandWorld world;
  world.write_sample_vault(5);
  before_lock_take(world, 1, [&world] {
    auto held = vault::DataDirLock::acquire(world.files, world.data_dir(), {world.awake_clock});
    EXPECT_TRUE(held.ok());
  });
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  EXPECT_TRUE(world.unlocked());
}

// Nothing that leaves the bytes as they were makes an unlock fail: another
// chmod, a new modification time, the file's own bytes written over it.
TEST(FileOnDisk, AFileWhoseBytesStayIsInstalledWhateverElseChanged) {
  const std::vector<std::pair<const char*, std::function<void(CommandWorld&)>>> changes = {
      {"a chmod",
       [](CommandWorld& w) {
         fs::permissions(w.vault_file(),
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"a new modification time",
       [](CommandWorld& w) { fs::last_write_time(w.vault_file(), fs::file_time_type::clock::now()); }},
      {"its own bytes written over it",
       [](CommandWorld& w) {
         const std::string bytes = read_file(w.vault_file());
         const int fd = ::open(w.vault_file().c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
         ::close(fd);
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    CommandWorld world;
    world.write_sample_vault(5);
    before_lock_take(world, 1, [&world, &change] { change(world); });
    EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
    EXPECT_TRUE(world.unlocked());
  }
}

// The race as it comes: the unlock is held at the chmod right before its key
// derivation (a fingerprint unlock: before its decryption) while another
// writer copies a vault of the same size over vault.json in place and puts
// the times back. Eight trials, by password and by fingerprint, with a vault
// of another password and of the same one; it prints how many of them left a
// session installed for bytes that the unlock never opened.
TEST(FileOnDisk, InPlaceCopiesAtTheDerivationNeverLeaveASessionForOtherBytes) {
  constexpr int kTrials = 8;
  int installed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const bool by_fingerprint = trial % 2 == 1;
    const std::string_view other_password = trial / 2 % 2 == 0 ? kOtherPassword : kPassword;
    SCOPED_TRACE(std::string(by_fingerprint ? "fingerprint unlock" : "unlock") + ", other vault under " +
                 std::string(other_password));
    CommandWorld world;
    if (by_fingerprint) {
      write_vault_with_fingerprint_unlock(world);
    } else {
      world.write_sample_vault(5);
    }
    Gate derivation;
    world.files.before_call(FsOp::Chmod, world.files.calls(FsOp::Chmod) + 1, [&] { derivation.hold_here(); });
    PendingReply reply = by_fingerprint ? world.start("unlock_with_biometrics")
                                        : world.start("unlock", {{"masterPassword", kPassword}});
    ASSERT_TRUE(derivation.wait_until_held());
    const SameSizeVault other = other_vault_of_the_same_size(world.vault_file(), other_password);
    overwrite_in_place_keeping_times(world.vault_file(), other.bytes);
    derivation.release();

    EXPECT_EQ(reply.get(), kLocked);
    installed += world.unlocked() ? 1 : 0;
    EXPECT_EQ(read_file(world.vault_file()), other.bytes) << "the other writer's vault was changed";
    const json next = world.call("unlock", {{"masterPassword", other_password}});
    ASSERT_EQ(next["ok"], true) << next;
    EXPECT_EQ(next["value"]["entries"].size(), other.entries);
  }
  std::printf("sessions installed for bytes the unlock did not open: %d of %d\n", installed, kTrials);
  EXPECT_EQ(installed, 0);
}

// vault.lock held by a test's own open file, as another process holds it.
class OtherProcessHolds {
 public:
  explicit OtherProcessHolds(const fs::path& data_dir)
      : fd_(::open((data_dir / vault::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << "vault.lock is not free";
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

// The world's keyring held at `op` until this goes (or release()), so that a
// failed check never leaves a worker held.
class HeldKeyring {
 public:
  HeldKeyring(CommandWorld& world, Op op) : world_(world) { world_.keychain.hold(op); }
  HeldKeyring(const HeldKeyring&) = delete;
  HeldKeyring& operator=(const HeldKeyring&) = delete;
  ~HeldKeyring() { world_.keychain.release(); }
  bool wait_until_held() { return world_.keychain.wait_until_held(); }
  void release() { world_.keychain.release(); }

 private:
  CommandWorld& world_;
};

bool waits_for_the_lock(CommandWorld& world, std::size_t waiters = 1) {
  return fakes::poll_until([&] { return world.awake_clock.waiting() >= waiters; });
}

// On the lock screen a restore waits for vault.lock, which another process
// holds; an unlock sent at once reads the old file. The restore goes first:
// the unlock, whose file is gone, installs nothing, and nothing of the old
// vault comes back.
TEST(FileOnDisk, AnUnlockThatReadTheFileARestoreReplacedAnswersLocked) {
  CommandWorld world;
  world.write_sample_vault(5);
  const fs::path backup = world.root.path() / "backup.json";
  write_file(backup, other_vault_bytes(3, kPassword));
  world.chooser.answer(backup.string());
  ASSERT_EQ(world.call("restore_vault_pick"), value_envelope(nullptr));
  OtherProcessHolds holder(world.data_dir());
  PendingReply restore = world.start("restore_vault_apply");
  ASSERT_TRUE(waits_for_the_lock(world));

  // The unlock has read and decrypted the 5-entry file; it is held at its
  // first keyring call, before it would install.
  HeldKeyring keyring(world, Op::Remove);
  PendingReply unlock = world.start("unlock", {{"masterPassword", kPassword}});
  ASSERT_TRUE(keyring.wait_until_held());
  holder.release();
  EXPECT_EQ(restore.get(), value_envelope(nullptr));
  keyring.release();
  EXPECT_EQ(unlock.get(), kLocked);
  EXPECT_FALSE(world.unlocked());

  json restored = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  EXPECT_EQ(restored["entries"].size(), 3u);
  ASSERT_EQ(world.call("save_vault", {{"vault", restored}})["ok"], true);
  EXPECT_EQ(world.call("lock")["ok"], true);
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["value"]["entries"].size(), 3u);
}

// A lock comes while a change of the master password has its rename still
// to do, and an unlock with the old password follows, reading the old file.
// The change, whose write had begun, answers ok; the old password must not
// come back with the unlock's session.
TEST(FileOnDisk, AnUnlockWithTheOldPasswordNeverUndoesAChangeThatAnsweredOk) {
  CommandWorld world;
  world.write_sample_vault(5);
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  Gate rename;
  world.files.before_call(FsOp::Rename, world.files.calls(FsOp::Rename) + 1, [&] { rename.hold_here(); });
  PendingReply change =
      world.start("change_master_password", {{"oldPassword", kPassword}, {"newPassword", kOtherPassword}});
  ASSERT_TRUE(rename.wait_until_held());
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));

  PendingReply unlock = world.start("unlock", {{"masterPassword", kPassword}});
  // It has read the old file and waits for vault.lock, which the change holds.
  ASSERT_TRUE(waits_for_the_lock(world));
  rename.release();
  EXPECT_EQ(change.get(), value_envelope(nullptr));
  EXPECT_EQ(unlock.get(), kLocked);
  EXPECT_FALSE(world.unlocked());

  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["error"]["code"], "authFailed");
  json vault = world.call("unlock", {{"masterPassword", kOtherPassword}})["value"];
  ASSERT_EQ(world.call("save_vault", {{"vault", vault}})["ok"], true);
  EXPECT_EQ(world.call("lock")["ok"], true);
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["error"]["code"], "authFailed");
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kOtherPassword}})["ok"], true);
}

// Every worker of the pool held by a task of the test until released.
class HeldWorkers {
 public:
  HeldWorkers(CommandWorld& world, unsigned count) : count_(count) {
    for (unsigned i = 0; i < count; ++i) {
      world.pool->spawn([this] {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      });
    }
  }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;
  ~HeldWorkers() { release(); }
  bool all_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, fakes::kPollLimit, [this] { return started_ == count_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const unsigned count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned started_ = 0;
  bool released_ = false;
};

// A call queued behind busy workers, made before a lock.
struct QueuedCall {
  const char* name;
  bool needs_session;  // made for an unlocked session
  std::function<PendingReply(CommandWorld&, const json& vault)> start;
};

const QueuedCall kQueuedCalls[] = {
    {"Unlock", false,
     [](CommandWorld& w, const json&) {
       return w.start("unlock", {{"masterPassword", kPassword}});
     }},
    {"Creation", false,
     [](CommandWorld& w, const json&) {
       fs::remove(w.vault_file());
       return w.start("create_vault", {{"masterPassword", kPassword}});
     }},
    {"Save", true,
     [](CommandWorld& w, const json& vault) {
       json changed = vault;
       changed["entries"][0]["notes"] = "made before the lock";
       return w.start("save_vault", {{"vault", changed}});
     }},
    {"ChangeOfTheMasterPassword", true,
     [](CommandWorld& w, const json&) {
       return w.start("change_master_password",
                      {{"oldPassword", kPassword}, {"newPassword", kOtherPassword}});
     }},
};

class ACallQueuedBeforeALock : public ::testing::TestWithParam<std::tuple<QueuedCall, LockPath>> {};

TEST_P(ACallQueuedBeforeALock, AnswersLockedEvenWhenAWorkerStartsItAfterANewUnlock) {
  const auto& [queued, path] = GetParam();
  CommandWorld world;
  const VaultKey key = world.write_vault_file(vault::testing::generate_vault(3));
  json vault = json::object();
  if (queued.needs_session) vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  const std::string before = read_file(world.vault_file());

  HeldWorkers workers(world, 4);
  ASSERT_TRUE(workers.all_held());
  PendingReply reply = queued.start(world, vault);
  path.lock(world);
  // A session installed again before a worker takes the call, as an unlock
  // that came after the lock would install it.
  if (queued.needs_session) {
    acquire_session(world.state)
        .install(vault::SessionKey(key, world.file_header().salt, kTestParams, false));
  }
  workers.release();

  EXPECT_EQ(reply.get(), kLocked);
  EXPECT_EQ(world.unlocked(), queued.needs_session) << "the queued call changed the session";
  if (fs::exists(world.vault_file())) {
    EXPECT_EQ(read_file(world.vault_file()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ACallQueuedBeforeALock,
                         ::testing::Combine(::testing::ValuesIn(kQueuedCalls),
                                            ::testing::ValuesIn(kLockPaths)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
                         });

// The save's keyring step (the re-authentication period) may wait on a slow
// keyring: vault.lock is free by then, so another process's write goes on.
TEST(FileOnDisk, ASaveLetsVaultLockGoBeforeItsKeyringStep) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  HeldKeyring keyring(world, Op::Remove);
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(keyring.wait_until_held());
  {
    OtherProcessHolds other(world.data_dir());  // fails the test if refused
  }
  keyring.release();
  EXPECT_EQ(save.get(), value_envelope({{"backupWarning", false}}));
}

}  // namespace
}  // namespace quillory::commands
