/*
 * Tests the restore path: checking a chosen backup file, reading it without following anything
 * swapped in, writing a private safety copy of the live vault named by a millisecond stamp,
 * parsing those stamps and pruning old copies. Each test builds a Harness whose `files` forwards
 * to a temporary directory and can be told to fail, or to run a hook, at a given call. Its wall
 * clock starts at 1718000000 s plus 123456789 ns, so the first safety copy gets stamp
 * 1718000000123. The helpers read the directory directly and turn a restore result into an
 * optional error, so tables of cases can be compared.
 */
#include "vault/restore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>

#include <set>
#include <string>

#include "vault/backup_error.h"
#include "vault/header.h"
#include "vault/storage_test_support.h"
#include "vault/vault_error.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::byte_vector;
using testing::Harness;
using testing::mode_of;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// A well-formed header; the restore checks never decrypt.
const std::string kVaultText =
    "{\"version\":1,\"kdf\":\"argon2id\",\"argon2Version\":19,\"memoryKiB\":8192,\"iterations\":1,"
    "\"parallelism\":1,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"nonce\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX\","
    "\"ciphertext\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}";

// Lists entries through std::filesystem rather than the harness, so prune results are seen as they
// are on disk; a set makes the comparison ignore iteration order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Collapses the result so an accepted file compares equal to std::nullopt and a refused one to its
// BackupError.
std::optional<BackupError> check(Harness& h, const fs::path& candidate) {
  auto r = check_restore_candidate(h.files, h.data_dir(), candidate);
  if (r.ok()) return std::nullopt;
  return r.error();
}

// The error objects these become are pinned with the command layer's app_error.
TEST(BackupErrorTable, EachValueHasItsCodeAndMessage) {
  // Pins each value's code and user message; callers that match on these strings depend on them
  // staying the same.
  EXPECT_EQ(error_code(BackupError::LiveVault), "liveVault");
  EXPECT_EQ(error_message(BackupError::LiveVault), "choose a different file");
  EXPECT_EQ(error_code(BackupError::RestoreTooLarge), "restoreTooLarge");
  EXPECT_EQ(error_message(BackupError::RestoreTooLarge), "the file is larger than 32 MiB");
  EXPECT_EQ(error_code(BackupError::RestoreNotPicked), "restoreNotPicked");
  EXPECT_EQ(error_message(BackupError::RestoreNotPicked), "no backup is waiting to be restored");
  EXPECT_EQ(error_code(VaultError::Io), "io");
  EXPECT_EQ(error_message(VaultError::Io), "could not access the vault file");
  EXPECT_EQ(error_code(VaultError::Locked), "locked");
  EXPECT_EQ(error_message(VaultError::Locked), "vault is locked");
}

TEST(CheckRestoreCandidate, RefusesTheLiveVaultButNotACopyOfIt) {
  Harness h;
  h.make_data_dir();
  write_file(h.vault_file(), kVaultText);
  write_file(h.root.path() / "copy.json", kVaultText);
  fs::create_symlink(h.vault_file(), h.root.path() / "link-to-live.json");
  fs::create_hard_link(h.vault_file(), h.root.path() / "hard-link.json");

  // The live vault is refused however its path is spelled: directly, through a "." segment, or
  // through a symlink that resolves to it.
  EXPECT_EQ(check(h, h.vault_file()), BackupError::LiveVault);
  EXPECT_EQ(check(h, h.data_dir() / "." / "vault.json"), BackupError::LiveVault);
  EXPECT_EQ(check(h, h.root.path() / "link-to-live.json"), BackupError::LiveVault);
  // A byte-identical copy and a hard link are both accepted, so sharing contents, or even an
  // inode, with the live vault is not enough to be refused.
  EXPECT_EQ(check(h, h.root.path() / "copy.json"), std::nullopt);
  EXPECT_EQ(check(h, h.root.path() / "hard-link.json"), std::nullopt);
  // A path that does not exist is simply reported as not the live vault, rather than as an error.
  EXPECT_FALSE(is_live_vault_path(h.files, h.root.path() / "missing.json", h.vault_file()));
}

TEST(CheckRestoreCandidate, AnswersEachKindOfUnfitFile) {
  Harness h;
  h.make_data_dir();
  const fs::path dir = h.root.path();
  write_file(dir / "valid.json", kVaultText);
  fs::create_symlink(dir / "valid.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  ::mkfifo((dir / "fifo.json").c_str(), 0600);
  write_file(dir / "empty.json", "");
  write_file(dir / "other.json", "{\"entries\":[]}");
  std::string out_of_range = kVaultText;
  // Changing memoryKiB from 8192 to 8191 keeps the JSON well formed, yet the header is then
  // refused as not a vault.
  out_of_range.replace(out_of_range.find("8192"), 4, "8191");
  write_file(dir / "cost.json", out_of_range);
  std::string exact = kVaultText;
  // Padding the header with spaces to exactly kMaxVaultFileBytes shows the size limit is
  // inclusive; large.json is one byte over it.
  exact.resize(kMaxVaultFileBytes, ' ');
  write_file(dir / "exact.json", exact);
  write_file(dir / "large.json", exact + " ");

  // Links, directories, FIFOs and missing files all fail as RestoreFailed, while regular files
  // that are empty, hold other JSON or carry a refused header give RestoreNotVault.
  struct Case {
    const char* name;
    std::optional<BackupError> expected;
  } cases[] = {
      {"valid.json", std::nullopt},
      {"exact.json", std::nullopt},  // 32 MiB of header and white space
      {"large.json", BackupError::RestoreTooLarge},
      {"link.json", BackupError::RestoreFailed},
      {"folder.json", BackupError::RestoreFailed},
      {"fifo.json", BackupError::RestoreFailed},
      {"missing.json", BackupError::RestoreFailed},
      {"empty.json", BackupError::RestoreNotVault},
      {"other.json", BackupError::RestoreNotVault},
      {"cost.json", BackupError::RestoreNotVault},
  };
  for (const Case& c : cases) EXPECT_EQ(check(h, dir / c.name), c.expected) << c.name;
}

// Something put in place of the chosen file after its lstat is never
// followed and never waited on.
TEST(ReadRestoreCandidate, RefusesALinkOrFifoSwappedInAfterTheTypeCheck) {
  // Runs once swapping in a symlink and once a FIFO, each in a fresh harness.
  for (bool fifo : {false, true}) {
    Harness h;
    const fs::path chosen = h.root.path() / "chosen.json";
    write_file(chosen, kVaultText);
    write_file(h.root.path() / "elsewhere.json", kVaultText);
    // The hook fires just before the first Open, so the swap lands between the type check and the
    // open; a blocking open of the FIFO would hang this test rather than fail it.
    h.files.before_call(FsOp::Open, 1, [&] {
      fs::remove(chosen);
      if (fifo) {
        ::mkfifo(chosen.c_str(), 0600);
      } else {
        fs::create_symlink(h.root.path() / "elsewhere.json", chosen);
      }
    });
    auto r = read_restore_candidate(h.files, chosen);
    ASSERT_FALSE(r.ok()) << (fifo ? "fifo" : "link");
    EXPECT_EQ(r.error(), BackupError::RestoreFailed);
  }
}

TEST(WriteSafetyCopy, WritesAnExactPrivateCopyNamedForTheMillisecond) {
  Harness h;
  h.make_data_dir();
  // A zero umask means the 0600 asserted below comes from the code itself, not from the process
  // mask narrowing a wider mode.
  const ::mode_t old_mask = ::umask(0);
  auto r = write_safety_copy(h.env, h.data_dir(), byte_vector("live vault bytes"));
  ::umask(old_mask);
  ASSERT_TRUE(r.ok());
  // 1718000000 s and 123456789 ns truncate to millisecond 1718000000123.
  const fs::path copy = h.data_dir() / "vault.before-restore-1718000000123.json";
  EXPECT_EQ(read_file(copy), "live vault bytes");
  EXPECT_EQ(mode_of(copy), 0600u);
}

TEST(WriteSafetyCopy, TakesTheNextMillisecondWhenANameIsTaken) {
  Harness h;
  h.make_data_dir();
  // A dangling symlink already holds the first name; the copy moves on to ...124 instead of
  // writing through the link.
  fs::create_symlink("/nonexistent", h.data_dir() / "vault.before-restore-1718000000123.json");
  ASSERT_TRUE(write_safety_copy(h.env, h.data_dir(), byte_vector("bytes")).ok());
  EXPECT_EQ(read_file(h.data_dir() / "vault.before-restore-1718000000124.json"), "bytes");

  // Occupies stamps 1718000000200 to 1718000000219, so every name tried from the clock set below
  // is taken and the write fails rather than searching further.
  for (unsigned i = 0; i < 20; ++i) {
    write_file(h.data_dir() / ("vault.before-restore-" + std::to_string(1718000000200 + i) + ".json"),
               "taken");
  }
  // 200'000'000 ns is 200 ms, so the first name tried is stamp 1718000000200.
  h.clock.set(1718000000, 200'000'000);
  EXPECT_EQ(write_safety_copy(h.env, h.data_dir(), byte_vector("bytes")).error(), BackupError::RestoreFailed);
}

TEST(WriteSafetyCopy, RemovesAnIncompleteCopyAndKeepsAFlushedOne) {
  struct Case {
    const char* what;
    void (*arrange)(fakes::FailingFileSys& files);
    bool copy_stays;
  } cases[] = {
      {"write", [](fakes::FailingFileSys& f) { f.fail_always(FsOp::Write); }, false},
      {"disk full part way",
       [](fakes::FailingFileSys& f) {
         // Models a disk filling part way: the second write fails with ENOSPC after some bytes are
         // already written.
         f.limit_writes_to(2);
         f.fail_call(FsOp::Write, 2, ENOSPC);
       },
       false},
      {"flush", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::FullFsync, 1); }, false},
      {"close", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::Close, 1); }, false},
      {"mode", [](fakes::FailingFileSys& f) { f.fail_always(FsOp::Chmod); }, false},
      {"rename into place", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::RenameNoReplace, 1); }, false},
      {"directory flush", [](fakes::FailingFileSys& f) { f.fail_call(FsOp::FullFsync, 2); }, true},
  };
  // Each failure up to and including the rename must leave no copy behind; only the second
  // FullFsync, the directory flush after the rename, fails with the finished copy kept.
  for (const Case& c : cases) {
    Harness h;
    h.make_data_dir();
    c.arrange(h.files);
    EXPECT_EQ(write_safety_copy(h.env, h.data_dir(), byte_vector("bytes")).error(),
              BackupError::RestoreFailed)
        << c.what;
    const fs::path copy = h.data_dir() / "vault.before-restore-1718000000123.json";
    EXPECT_EQ(fs::exists(copy), c.copy_stays) << c.what;
    if (c.copy_stays) {
      EXPECT_EQ(read_file(copy), "bytes") << c.what;
    }
    // Whatever fails, the temporary file is removed.
    EXPECT_FALSE(fs::exists(h.data_dir() / kSafetyCopyTempFileName)) << c.what;
  }
  // The temporary name never reads as a safety copy.
  EXPECT_FALSE(safety_copy_stamp(kSafetyCopyTempFileName).has_value());
  Harness h;
  h.make_data_dir();
  // A clock before the epoch would give a negative stamp, so the write is refused instead of
  // naming a copy.
  h.clock.set(-5, 0);
  EXPECT_EQ(write_safety_copy(h.env, h.data_dir(), byte_vector("bytes")).error(), BackupError::RestoreFailed);
}

TEST(SafetyCopyStamp, ReadsDigitsBetweenThePrefixAndTheSuffix) {
  struct Case {
    std::string name;
    std::optional<SafetyCopyStamp> stamp;
  } cases[] = {
      {"vault.before-restore-1718000000123.json", SafetyCopyStamp{1718000000123}},
      {"vault.before-restore-0100.json", SafetyCopyStamp{100}},
      {"vault.before-restore-7.json", SafetyCopyStamp{7}},
      {"vault.before-restore-.json", std::nullopt},
      {"vault.before-restore-12a.json", std::nullopt},
      {"vault.before-restore--1.json", std::nullopt},
      {"vault.before-restore-1.json.tmp", std::nullopt},
      {"vault.json", std::nullopt},
      {"vault.before-restore-340282366920938463463374607431768211455.json", ~SafetyCopyStamp{0}},
      {"vault.before-restore-340282366920938463463374607431768211456.json", std::nullopt},
  };
  // Digits are read as a number, so "0100" gives 100. An empty run, a letter, a sign or anything
  // after ".json" gives nullopt. The 39-digit value is the largest the stamp type holds (~0), and
  // one more overflows and is refused.
  for (const Case& c : cases) EXPECT_TRUE(safety_copy_stamp(c.name) == c.stamp) << c.name;
}

TEST(PruneSafetyCopies, KeepsTheThreeHighestStampsComparedAsNumbers) {
  Harness h;
  h.make_data_dir();
  for (const char* name : {"vault.before-restore-1.json", "vault.before-restore-2.json",
                           "vault.before-restore-3.json", "vault.before-restore-4.json"}) {
    write_file(h.data_dir() / name, "");
  }
  // With four copies stamped 1 to 4, only the lowest is removed.
  ASSERT_TRUE(prune_safety_copies(h.files, h.data_dir()).ok());
  EXPECT_EQ(names_in(h.data_dir()),
            (std::set<std::string>{"vault.before-restore-2.json", "vault.before-restore-3.json",
                                   "vault.before-restore-4.json"}));

  // A 14-digit stamp is newer than 13-digit ones although its name sorts first.
  Harness g;
  g.make_data_dir();
  for (const char* name :
       {"vault.before-restore-1718000000001.json", "vault.before-restore-1718000000002.json",
        "vault.before-restore-1718000000003.json", "vault.before-restore-10000000000000.json",
        "vault.before-restore-.json", "vault.before-restore-abc.json", "vault.json"}) {
    write_file(g.data_dir() / name, "");
  }
  // Names whose stamp does not parse, and vault.json, are left alone; 10000000000000 outranks the
  // 13-digit stamps, so ...001 is the one removed.
  ASSERT_TRUE(prune_safety_copies(g.files, g.data_dir()).ok());
  EXPECT_EQ(names_in(g.data_dir()),
            (std::set<std::string>{"vault.before-restore-1718000000002.json",
                                   "vault.before-restore-1718000000003.json",
                                   "vault.before-restore-10000000000000.json", "vault.before-restore-.json",
                                   "vault.before-restore-abc.json", "vault.json"}));
}

TEST(PruneSafetyCopies, RemovesNothingFromThreeAndReportsFailures) {
  Harness h;
  h.make_data_dir();
  for (const char* name :
       {"vault.before-restore-1.json", "vault.before-restore-2.json", "vault.before-restore-3.json"}) {
    write_file(h.data_dir() / name, "");
  }
  h.files.fail_always(FsOp::Unlink);
  // With exactly three copies nothing has to go, so the failing Unlink is never reached and prune
  // succeeds.
  ASSERT_TRUE(prune_safety_copies(h.files, h.data_dir()).ok());
  EXPECT_EQ(names_in(h.data_dir()).size(), 3u);

  write_file(h.data_dir() / "vault.before-restore-4.json", "");
  // A fourth copy forces an Unlink, whose failure comes back as RestoreFailed; failing to list the
  // directory does the same below.
  EXPECT_EQ(prune_safety_copies(h.files, h.data_dir()).error(), BackupError::RestoreFailed);
  h.files.fail_always(FsOp::ListDir);
  EXPECT_EQ(prune_safety_copies(h.files, h.data_dir()).error(), BackupError::RestoreFailed);
}

}  // namespace
}  // namespace quillory::vault
