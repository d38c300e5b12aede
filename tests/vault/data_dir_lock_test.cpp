// The data directory's lock: every write of vault.json, of a backup and of a
// safety copy makes its changes on disk, and reads the files it decides by,
// only while it holds the lock; one that cannot get the lock changes
// nothing.
#include "vault/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vault/backups.h"
#include "vault/durable_write.h"
#include "vault/restore.h"
#include "vault/vault_file_fixture.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::Harness;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Whether some open file holds the lock, asked through an open file of our
// own that tries it without waiting.
bool lock_is_held(const fs::path& data_dir) {
  const int fd = ::open((data_dir / kLockFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The calls that read what a write decides by or change what is on disk.
bool reads_or_changes(FsOp op) {
  switch (op) {
    case FsOp::Read:
    case FsOp::Write:
    case FsOp::CopyFile:
    case FsOp::Rename:
    case FsOp::RenameNoReplace:
    case FsOp::Unlink:
      return true;
    default:
      return false;
  }
}

struct LockHarness : Harness {
  SessionKey session = testing::test_session(testing::counting_key(7));
  Vault vault = testing::generate_vault(3, 99);
  LockHarness() {
    make_data_dir();
    write_file(vault_file(), testing::sealed_vault_file(as_text(serialize_vault(vault)), session));
  }
  std::string candidate() const {
    return testing::sealed_vault_file(as_text(serialize_vault(testing::generate_vault(1, 5))), session);
  }
};

struct LockedWrite {
  const char* name;
  const char* leftover;                   // where an interrupted run of it leaves its temporary file
  std::function<bool(LockHarness&)> run;  // true when it succeeded
};

bool bytes_ok(LockHarness& h, const std::function<bool(std::span<const std::uint8_t>)>& use) {
  const std::string bytes = h.candidate();
  return use(testing::as_bytes(bytes));
}

const LockedWrite kWrites[] = {
    {"SaveWithItsBackup", "vault.json.tmp",
     [](LockHarness& h) { return write_vault(h.env, h.data_dir(), h.session, h.vault).ok(); }},
    {"FirstVault", "vault.json.tmp",
     [](LockHarness& h) {
       fs::remove(h.vault_file());
       return write_first_vault(h.env, h.data_dir(), h.session, h.vault).ok();
     }},
    {"AtomicReplacement", "vault.json.tmp",
     [](LockHarness& h) {
       return bytes_ok(h, [&](auto bytes) {
         return write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), bytes).ok();
       });
     }},
    {"TimestampedBackup", "backups/backup.tmp",
     [](LockHarness& h) { return make_backup(h.env, h.data_dir(), 5).ok(); }},
    {"SafetyCopy", "vault.before-restore.tmp",
     [](LockHarness& h) {
       return bytes_ok(h, [&](auto bytes) { return write_safety_copy(h.env, h.data_dir(), bytes).ok(); });
     }},
    {"Restore", "vault.json.tmp",
     [](LockHarness& h) {
       return bytes_ok(h, [&](auto bytes) { return put_restored_vault(h.env, h.data_dir(), bytes).ok(); });
     }},
};

class EveryWrite : public ::testing::TestWithParam<LockedWrite> {};

TEST_P(EveryWrite, ReadsAndChangesFilesOnlyWhileHoldingTheLock) {
  LockHarness h;
  const fs::path leftover = h.data_dir() / GetParam().leftover;
  fs::create_directories(leftover.parent_path());
  write_file(leftover, "partial");
  bool locked = false;
  std::vector<std::string> outside;   // calls made without the lock
  std::vector<std::string> not_held;  // calls made in the locked span that found it free
  h.files.watch_calls([&](FsOp op) {
    if (op == FsOp::Unlock) {
      locked = false;
      return;
    }
    if (locked && !lock_is_held(h.data_dir())) not_held.push_back(fakes::fs_op_name(op));
    if (!locked && reads_or_changes(op)) outside.push_back(fakes::fs_op_name(op));
    if (op == FsOp::TryLockExclusive) locked = true;
  });
  ASSERT_TRUE(GetParam().run(h));
  EXPECT_EQ(outside, std::vector<std::string>{});
  EXPECT_EQ(not_held, std::vector<std::string>{});
  EXPECT_EQ(h.files.calls(FsOp::TryLockExclusive), 1u);
  EXPECT_FALSE(lock_is_held(h.data_dir())) << "released once the write is done";
  EXPECT_FALSE(fs::exists(leftover)) << "the leftover is cleared, under the lock";
}

TEST_P(EveryWrite, ChangesNothingWhenTheLockCannotBeHad) {
  LockHarness h;
  const fs::path leftover = h.data_dir() / GetParam().leftover;
  fs::create_directories(leftover.parent_path());
  write_file(leftover, "partial");
  const std::string before = read_file(h.vault_file());
  h.files.fail_always(FsOp::TryLockExclusive);
  std::vector<std::string> made;
  h.files.watch_calls([&](FsOp op) {
    if (reads_or_changes(op)) made.push_back(fakes::fs_op_name(op));
  });
  EXPECT_FALSE(GetParam().run(h));
  EXPECT_EQ(made, std::vector<std::string>{});
  // (The first vault's case removed vault.json itself beforehand.)
  EXPECT_TRUE(!fs::exists(h.vault_file()) || read_file(h.vault_file()) == before);
  EXPECT_EQ(read_file(leftover), "partial") << "not removed without the lock";
}

INSTANTIATE_TEST_SUITE_P(Writes, EveryWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DataDirLock, ExcludesEveryOtherOpenFileUntilItGoes) {
  Harness h;
  h.make_data_dir();
  {
    auto held = DataDirLock::acquire(h.files, h.data_dir(), h.env.lock_wait);
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(lock_is_held(h.data_dir()));
    auto moved = std::move(held).value();
    EXPECT_TRUE(lock_is_held(h.data_dir()));
  }
  EXPECT_FALSE(lock_is_held(h.data_dir()));
  // The lock file stays, private: removing it would let a later writer lock
  // a new file while an earlier one still holds the old.
  EXPECT_EQ(testing::mode_of(h.data_dir() / kLockFileName), 0600u);
}

TEST(DataDirLock, RefusesALinkOrADirectoryInPlaceOfTheLockFile) {
  Harness h;
  h.make_data_dir();
  write_file(h.data_dir() / "elsewhere", "");
  fs::create_symlink(h.data_dir() / "elsewhere", h.data_dir() / kLockFileName);
  EXPECT_EQ(DataDirLock::acquire(h.files, h.data_dir(), h.env.lock_wait).error(), VaultError::Damaged);
  fs::remove(h.data_dir() / kLockFileName);
  fs::create_directory(h.data_dir() / kLockFileName);
  EXPECT_EQ(DataDirLock::acquire(h.files, h.data_dir(), h.env.lock_wait).error(), VaultError::Io);
  // No data directory: nothing to lock, nothing created.
  EXPECT_EQ(DataDirLock::acquire(h.files, h.root.path() / "missing", h.env.lock_wait).error(),
            VaultError::Io);
  EXPECT_FALSE(fs::exists(h.root.path() / "missing"));
}

// Another open file of the lock file holding its lock, as another process
// (or a stopped quillory-invoke) would.
class OtherHolder {
 public:
  explicit OtherHolder(const fs::path& data_dir)
      : fd_(::open((data_dir / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  ~OtherHolder() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct HeldLockCase {
  const char* name;
  unsigned released_before_try;  // 0: never released
  unsigned cancelled_at_ask;     // 0: never cancelled
  std::optional<VaultError> expected;
};

const HeldLockCase kHeldLockCases[] = {
    {"TakenOnceTheHolderLetsGo", 6, 0, std::nullopt},
    {"BusyWhenHeldForTheWholeLimit", 0, 0, VaultError::VaultBusy},
    {"LockedWhenTheCallerGivesUp", 0, 4, VaultError::Locked},
    {"TheCallerGivingUpComesBeforeAFreeLock", 3, 3, VaultError::Locked},
};

class HeldByAnother : public ::testing::TestWithParam<HeldLockCase> {};

TEST_P(HeldByAnother, WaitsOnlyUntilTheLockIsFreeTheLimitPassesOrTheCallerGivesUp) {
  const HeldLockCase& c = GetParam();
  Harness h;
  h.make_data_dir();
  OtherHolder holder(h.data_dir());
  if (c.released_before_try != 0) {
    h.files.before_call(FsOp::TryLockExclusive, c.released_before_try, [&] { holder.release(); });
  }
  fakes::SteppingAwakeClock clock;
  const auto limit = std::chrono::seconds(3);
  unsigned asked = 0;
  LockWait wait{clock, limit, [&] { return ++asked == c.cancelled_at_ask; }};
  const auto started = clock.now();

  auto held = DataDirLock::acquire(h.files, h.data_dir(), wait);

  if (!c.expected) {
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(lock_is_held(h.data_dir()));
    EXPECT_EQ(h.files.calls(FsOp::TryLockExclusive), c.released_before_try);
    EXPECT_LT(clock.now() - started, limit);
    return;
  }
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), *c.expected);
  if (c.expected == VaultError::VaultBusy) {
    // The whole limit of awake time, and not much beyond it.
    EXPECT_EQ(clock.now() - started, limit);
    // Tried again and again meanwhile, at most one pause apart.
    EXPECT_GE(h.files.calls(FsOp::TryLockExclusive), limit / kDataDirLockLastPause);
  } else {
    EXPECT_EQ(asked, c.cancelled_at_ask);
    EXPECT_EQ(h.files.calls(FsOp::TryLockExclusive), c.cancelled_at_ask - 1);
  }
  holder.release();
  EXPECT_FALSE(lock_is_held(h.data_dir())) << "a wait that failed holds nothing";
}

INSTANTIATE_TEST_SUITE_P(Waits, HeldByAnother, ::testing::ValuesIn(kHeldLockCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DataDirLock, NoPauseOfTheWaitIsLongerThanTheLastPause) {
  Harness h;
  h.make_data_dir();
  OtherHolder holder(h.data_dir());
  fakes::SteppingAwakeClock clock;
  std::vector<std::chrono::nanoseconds> pauses;
  auto last = clock.now();
  h.files.watch_calls([&](FsOp op) {
    if (op != FsOp::TryLockExclusive) return;
    pauses.push_back(clock.now() - last);
    last = clock.now();
  });
  EXPECT_EQ(DataDirLock::acquire(h.files, h.data_dir(), {clock, std::chrono::seconds(2)}).error(),
            VaultError::VaultBusy);
  ASSERT_GT(pauses.size(), 2u);
  // A lock held for a moment is tried again almost at once; a cancellation
  // is seen within one pause.
  EXPECT_EQ(pauses[1], kDataDirLockFirstPause);
  for (auto pause : pauses) EXPECT_LE(pause, kDataDirLockLastPause);
}

}  // namespace
}  // namespace quillory::vault
