/*
 * Tests timestamped backups of the vault file: their names, make_backup's private copy in the
 * backups directory, sequence numbers within one millisecond, refusal of links and
 * non-directories, what each failing step leaves behind, and pruning by name order. The Harness
 * supplies a fixed clock and a FailingFileSys that can fail chosen calls. In every failure case
 * the older backups and vault.json itself must stay as they were.
 */
#include "vault/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "vault/storage_test_support.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::Harness;
using testing::mode_of;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// The harness clock reads 1718000000 s + 123456789 ns.
constexpr const char* kNow00 = "vault-1718000000123-00.json";

// Collects every entry's name, including links and directories, as a set so order does not matter.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Creates the data directory with a vault file whose bytes the tests expect to find unchanged in
// each copy.
struct BackupHarness : Harness {
  BackupHarness() {
    make_data_dir();
    write_file(vault_file(), "encrypted vault bytes");
  }
};

// Milliseconds are zero-padded to 13 digits and the sequence to 2; a 14-digit value is kept whole,
// not cut.
TEST(BackupFileName, PadsTheMillisecondsAndTheSequence) {
  EXPECT_EQ(backup_file_name(1718000000123, 0), "vault-1718000000123-00.json");
  EXPECT_EQ(backup_file_name(5, 7), "vault-0000000000005-07.json");
  EXPECT_EQ(backup_file_name(10000000000000, 99), "vault-10000000000000-99.json");
}

TEST(MakeBackup, CreatesAPrivateBackupsDirectoryAndAnExactPrivateCopy) {
  BackupHarness h;
  // With umask 0 nothing is masked, so the 0700 and 0600 modes must come from make_backup itself;
  // the old mask is restored before any assertion can return early.
  const ::mode_t old_mask = ::umask(0);
  auto r = make_backup(h.env, h.data_dir(), 5);
  ::umask(old_mask);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mode_of(h.backups_dir()), 0700u);
  EXPECT_EQ(names_in(h.backups_dir()), std::set<std::string>{kNow00});
  EXPECT_EQ(read_file(h.backups_dir() / kNow00), "encrypted vault bytes");
  EXPECT_EQ(mode_of(h.backups_dir() / kNow00), 0600u);
  EXPECT_EQ(read_file(h.vault_file()), "encrypted vault bytes");
}

// The clock does not move between calls, so the three backups share a millisecond and take
// sequences 00, 01 and 02.
TEST(MakeBackup, NumbersBackupsWithinOneMillisecond) {
  BackupHarness h;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(make_backup(h.env, h.data_dir(), 20).ok());
  EXPECT_EQ(names_in(h.backups_dir()),
            (std::set<std::string>{"vault-1718000000123-00.json", "vault-1718000000123-01.json",
                                   "vault-1718000000123-02.json"}));
  // A dangling link takes a name as well.
  fs::create_symlink("/nonexistent", h.backups_dir() / "vault-1718000000123-03.json");
  // The dangling link at 03 makes this backup take 04.
  ASSERT_TRUE(make_backup(h.env, h.data_dir(), 20).ok());
  EXPECT_TRUE(fs::is_regular_file(h.backups_dir() / "vault-1718000000123-04.json"));
}

// Sequences 00 to 99 all exist, so no name is left in this millisecond and make_backup fails with
// Io.
TEST(MakeBackup, FailsWhenAllHundredNamesOfTheMillisecondAreTaken) {
  BackupHarness h;
  fs::create_directory(h.backups_dir());
  for (unsigned seq = 0; seq < 100; ++seq)
    write_file(h.backups_dir() / backup_file_name(1718000000123, seq), "");
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 200).error(), VaultError::Io);
}

// A link to a directory and a plain file in place of backups both give Damaged; the link's target
// and the file are left untouched.
TEST(MakeBackup, RefusesABackupsPathThatIsNotARealDirectory) {
  BackupHarness h;
  fs::create_directory(h.data_dir() / "real");
  fs::create_directory_symlink(h.data_dir() / "real", h.backups_dir());
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 5).error(), VaultError::Damaged);
  EXPECT_TRUE(fs::is_empty(h.data_dir() / "real"));

  fs::remove(h.backups_dir());
  write_file(h.backups_dir(), "a file");
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 5).error(), VaultError::Damaged);
  EXPECT_EQ(read_file(h.backups_dir()), "a file");
}

// A link in place of vault.json gives Io rather than copying the file it points to.
TEST(MakeBackup, NeverCopiesThroughALinkInPlaceOfTheVault) {
  BackupHarness h;
  fs::rename(h.vault_file(), h.data_dir() / "real.json");
  fs::create_symlink(h.data_dir() / "real.json", h.vault_file());
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 5).error(), VaultError::Io);
}

// One second before the epoch has no millisecond count that a name can take, so make_backup
// reports Io.
TEST(MakeBackup, ReportsAClockBeforeTheEpochAsIo) {
  BackupHarness h;
  h.clock.set(-1, 0);
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 5).error(), VaultError::Io);
}

// Where a backup fails decides what it leaves: before its rename, nothing
// under a backup's name and no temporary file (so pruning never keeps a
// partial copy in place of a complete one); after it, the complete backup.
struct BackupFailure {
  // Suffix for the instantiated test's name.
  const char* name;
  // Sets up which file system call fails.
  void (*arrange)(fakes::FailingFileSys&);
  // Whether the new backup is expected to remain after the failure.
  bool backup_stays;
};

class MakeBackupFailure : public ::testing::TestWithParam<BackupFailure> {};

// Each case fails one step; the older backup and the vault must survive it either way.
TEST_P(MakeBackupFailure, LeavesACompleteBackupOrNone) {
  BackupHarness h;
  fs::create_directory(h.backups_dir());
  write_file(h.backups_dir() / "vault-1700000000000-00.json", "an older complete backup");
  GetParam().arrange(h.files);
  EXPECT_EQ(make_backup(h.env, h.data_dir(), 5).error(), VaultError::Io);
  if (GetParam().backup_stays) {
    EXPECT_EQ(names_in(h.backups_dir()), (std::set<std::string>{"vault-1700000000000-00.json", kNow00}));
    EXPECT_EQ(read_file(h.backups_dir() / kNow00), "encrypted vault bytes");
  } else {
    EXPECT_EQ(names_in(h.backups_dir()), std::set<std::string>{"vault-1700000000000-00.json"});
  }
  EXPECT_EQ(read_file(h.vault_file()), "encrypted vault bytes");
}

// The first FullFsync flushes the copy and the second flushes the directory after the rename, so
// only that second failure and a failed listing during pruning come after the backup is in place.
INSTANTIATE_TEST_SUITE_P(
    Steps, MakeBackupFailure,
    ::testing::Values(
        BackupFailure{"CopyCutPartWay", [](fakes::FailingFileSys& f) { f.fail_copy_after(9); }, false},
        BackupFailure{"CopyRefused", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::CopyFile, 1); }, false},
        BackupFailure{"FlushOfTheCopy", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::FullFsync, 1); },
                      false},
        BackupFailure{"ModeOfTheCopy", [](fakes::FailingFileSys& f) { f.fail_always(FsOp::Chmod); }, false},
        BackupFailure{"RenameIntoPlace",
                      [](fakes::FailingFileSys& f) { f.fail_call(FsOp::RenameNoReplace, 1); }, false},
        BackupFailure{"FlushOfTheDirectory",
                      [](fakes::FailingFileSys& f) { f.fail_call(FsOp::FullFsync, 2); }, true},
        BackupFailure{"Pruning", [](fakes::FailingFileSys& f) { f.fail_always(FsOp::ListDir); }, true}),
    [](const auto& test) { return std::string(test.param.name); });

// A temporary file left by an interrupted copy is removed, so only the new backup remains.
TEST(MakeBackup, ALeftoverCopyIsClearedAndNeverCountsAsABackup) {
  BackupHarness h;
  fs::create_directory(h.backups_dir());
  write_file(h.backups_dir() / kBackupTempFileName, "part of an interrupted copy");
  ASSERT_TRUE(make_backup(h.env, h.data_dir(), 5).ok());
  EXPECT_EQ(names_in(h.backups_dir()), std::set<std::string>{kNow00});
  // The temporary name is one that no listing reads as a backup.
  EXPECT_FALSE(is_backup_name(kBackupTempFileName));
}

// Five older backups plus the new one make six with keep set to 5, so the oldest by name,
// vault-1700000000000-00.json, goes.
TEST(MakeBackup, KeepsTheNewestBackups) {
  BackupHarness h;
  fs::create_directory(h.backups_dir());
  const char* older[] = {"vault-1700000000000-00.json", "vault-1700000000001-00.json",
                         "vault-1700000000002-00.json", "vault-1700000000002-01.json",
                         "vault-1710000000000-00.json"};
  for (const char* name : older) write_file(h.backups_dir() / name, "old");
  ASSERT_TRUE(make_backup(h.env, h.data_dir(), 5).ok());
  EXPECT_EQ(names_in(h.backups_dir()),
            (std::set<std::string>{"vault-1700000000001-00.json", "vault-1700000000002-00.json",
                                   "vault-1700000000002-01.json", "vault-1710000000000-00.json", kNow00}));

  // Keeping more than there are removes nothing.
  h.clock.advance_ms(1);
  // One millisecond later there are six backups, all kept under a limit of 20.
  ASSERT_TRUE(make_backup(h.env, h.data_dir(), 20).ok());
  EXPECT_EQ(names_in(h.backups_dir()).size(), 6u);
}

// The four vault-*.json names count as backups; with keep at 2, vault-.json and
// vault-1700000000000-00.json are the two oldest by name and are removed. Names without the dash
// or the .json ending are ignored.
TEST(PruneBackups, CountsEveryNameOfTheBackupShapeWhateverItsMiddle) {
  Harness h;
  fs::create_directories(h.backups_dir());
  for (const char* name : {"vault-.json", "vault-1700000000000-00.json", "vault-1700000000001-00.json",
                           "vault-abc.json", "vault.json", "other.json", "vault-1.json.tmp"}) {
    write_file(h.backups_dir() / name, "");
  }
  // The \xff byte makes this name invalid UTF-8.
  write_file(h.backups_dir() / "vault-\xff.json", "");  // not UTF-8: never a backup
  ASSERT_TRUE(prune_backups(h.files, h.backups_dir(), 2).ok());
  // vault-.json sorts before every real backup and goes first; vault-abc.json
  // sorts after them and counts among the newest.
  EXPECT_EQ(names_in(h.backups_dir()),
            (std::set<std::string>{"vault-1700000000001-00.json", "vault-abc.json", "vault.json",
                                   "other.json", "vault-1.json.tmp", "vault-\xff.json"}));
}

// With keep at 1, the oldest file is removed first, then removing the directory at ...001 fails,
// so ...002 and ...003 stay even though they were due to go.
TEST(PruneBackups, StopsAtTheFirstRemovalThatFails) {
  Harness h;
  fs::create_directories(h.backups_dir());
  write_file(h.backups_dir() / "vault-1700000000000-00.json", "");
  fs::create_directory(h.backups_dir() / "vault-1700000000001-00.json");
  write_file(h.backups_dir() / "vault-1700000000002-00.json", "");
  write_file(h.backups_dir() / "vault-1700000000003-00.json", "");
  write_file(h.backups_dir() / "vault-1700000000004-00.json", "");
  EXPECT_EQ(prune_backups(h.files, h.backups_dir(), 1).error(), VaultError::Io);
  EXPECT_EQ(names_in(h.backups_dir()),
            (std::set<std::string>{"vault-1700000000001-00.json", "vault-1700000000002-00.json",
                                   "vault-1700000000003-00.json", "vault-1700000000004-00.json"}));
}

// This Harness never creates the data directory, so listing its backups fails with Io.
TEST(ListBackups, ReportsAnUnreadableDirectoryAsIo) {
  Harness h;
  EXPECT_EQ(list_backups(h.files, h.backups_dir()).error(), VaultError::Io);
}

}  // namespace
}  // namespace quillory::vault
