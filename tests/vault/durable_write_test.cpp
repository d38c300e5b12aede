/*
 * Exercises the layer that stores the vault on disk: write_vault_atomically, ensure_private_dir,
 * read_vault_bytes and sync_dir, all run through the Harness's fault-injecting files object. The
 * tests plant links, FIFOs or directories where the vault or its temporary file belong. They
 * inject EINTR, short writes or hard failures on chosen calls, then read the real files back with
 * the testing helpers. The central property is that vault.json holds either the old bytes or the
 * complete new ones, and that a failed write leaves nothing that stops the next write.
 */
#include "vault/durable_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vault/header.h"
#include "vault/storage_test_support.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::as_bytes;
using testing::Harness;
using testing::mode_of;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Sets the umask for one scope.
class UmaskScope {
 public:
  // umask returns the previous mask, which is kept so the destructor can restore it even when an
  // assertion ends the test early.
  explicit UmaskScope(::mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  ::mode_t old_;
};

TEST(WriteVaultAtomically, LeavesPrivateModesWhateverTheUmask) {
  Harness h;
  // With a zero umask nothing is masked off at creation, so the 0600 and 0700 checked below must
  // be set by the code under test.
  UmaskScope umask(0);
  ASSERT_TRUE(ensure_private_dir(h.files, h.data_dir()).ok());
  ASSERT_TRUE(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes("new vault")).ok());
  EXPECT_EQ(read_file(h.vault_file()), "new vault");
  EXPECT_EQ(mode_of(h.vault_file()), 0600u);
  EXPECT_EQ(mode_of(h.data_dir()), 0700u);
  // A successful write leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(h.data_dir() / "vault.json.tmp"));

  // An existing, more open file and directory are tightened too.
  ::chmod(h.vault_file().c_str(), 0666);
  ::chmod(h.data_dir().c_str(), 0777);
  ASSERT_TRUE(ensure_private_dir(h.files, h.data_dir()).ok());
  ASSERT_TRUE(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes("newer")).ok());
  EXPECT_EQ(mode_of(h.vault_file()), 0600u);
  EXPECT_EQ(mode_of(h.data_dir()), 0700u);
}

TEST(WriteVaultAtomically, ClearsALeftoverTempFileOrLinkButNothingElse) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& tmp);
    std::optional<VaultError> expected;
  } cases[] = {
      {"a file", [](const fs::path& tmp) { write_file(tmp, "half a vault"); }, std::nullopt},
      {"a link", [](const fs::path& tmp) { fs::create_symlink("/nonexistent", tmp); }, std::nullopt},
      {"a directory", [](const fs::path& tmp) { fs::create_directory(tmp); }, VaultError::Damaged},
      {"a FIFO", [](const fs::path& tmp) { ::mkfifo(tmp.c_str(), 0600); }, VaultError::Damaged},
  };
  // Each case starts from a fresh harness with an old vault.json and one object already sitting at
  // the temporary name.
  for (const Case& c : cases) {
    Harness h;
    h.make_data_dir();
    write_file(h.vault_file(), "old");
    c.plant(h.data_dir() / "vault.json.tmp");
    auto r = write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes("new"));
    // The result is folded into an optional error, so success and each failure compare against the
    // case's expectation in one check.
    EXPECT_EQ(r.ok() ? std::nullopt : std::optional(r.error()), c.expected) << c.what;
    // A refused leftover must stop the write before vault.json is touched, so the file still reads
    // old.
    EXPECT_EQ(read_file(h.vault_file()), c.expected ? "old" : "new") << c.what;
  }
}

TEST(WriteVaultAtomically, RefusesAVaultFileThatIsNotARegularFile) {
  Harness h;
  h.make_data_dir();
  write_file(h.data_dir() / "elsewhere", "target");
  // vault.json is a link to a regular file: both the write and the read are refused, and the
  // link's target keeps its bytes, so the link is never followed.
  fs::create_symlink(h.data_dir() / "elsewhere", h.vault_file());
  EXPECT_EQ(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes("new")).error(),
            VaultError::Damaged);
  EXPECT_EQ(read_vault_bytes(h.files, h.vault_file()).error(), VaultError::Damaged);
  EXPECT_EQ(read_file(h.data_dir() / "elsewhere"), "target");

  fs::remove(h.vault_file());
  // A directory in place of vault.json is refused the same way.
  fs::create_directory(h.vault_file());
  EXPECT_EQ(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes("new")).error(),
            VaultError::Damaged);
  EXPECT_EQ(read_vault_bytes(h.files, h.vault_file()).error(), VaultError::Damaged);
}

TEST(WriteVaultAtomically, RepeatsInterruptedCallsAndContinuesShortWrites) {
  Harness h;
  h.make_data_dir();
  // The first open, the second write and the first full flush are each interrupted once, and every
  // write moves at most three bytes.
  h.files.fail_call(FsOp::Open, 1, EINTR);
  h.files.fail_call(FsOp::Write, 2, EINTR);
  h.files.fail_call(FsOp::FullFsync, 1, EINTR);
  h.files.limit_writes_to(3);
  const std::string bytes = "a vault file written three bytes at a time";
  ASSERT_TRUE(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes(bytes)).ok());
  EXPECT_EQ(read_file(h.vault_file()), bytes);
  // The 42 bytes need 14 writes of three bytes, so more than 14 calls shows the interrupted write
  // was counted and repeated.
  EXPECT_GT(h.files.calls(FsOp::Write), bytes.size() / 3);
}

// Fails each call of a successful write in turn: vault.json is always either
// the old bytes or the whole new file, and the next write succeeds.
TEST(WriteVaultAtomically, AFailureAtAnyCallLeavesTheOldFileOrTheWholeNewOne) {
  const std::string old_bytes = "the previous vault file";
  const std::string new_bytes = "the next vault file, somewhat longer than the previous one";
  unsigned total_calls = 0;
  {
    Harness h;
    h.make_data_dir();
    write_file(h.vault_file(), old_bytes);
    ASSERT_TRUE(write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes(new_bytes)).ok());
    // A clean run first counts the calls a full write makes, so the loop below can fail each of
    // them in turn.
    total_calls = h.files.total_calls();
  }
  // Makes sure the write goes through many separate calls, so the loop covers more than a trivial
  // sequence.
  ASSERT_GE(total_calls, 10u);
  for (unsigned failing = 1; failing <= total_calls; ++failing) {
    Harness h;
    h.make_data_dir();
    write_file(h.vault_file(), old_bytes);
    // fail_any_call counts calls of every kind, so this fails the failing-th call whatever
    // operation it is.
    h.files.fail_any_call(failing);
    const bool ok = write_vault_atomically(h.files, h.env.lock_wait, h.data_dir(), as_bytes(new_bytes)).ok();
    const std::string now = read_file(h.vault_file());
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << "call " << failing << " left: " << now;
    if (ok) {
      EXPECT_EQ(now, new_bytes) << "call " << failing;
    } else {
      // A failed write must also remove its temporary file.
      EXPECT_FALSE(fs::exists(h.data_dir() / kVaultTempFileName)) << "call " << failing << " left it";
    }
    // Only the close of the already flushed temporary file, and the release
    // of the lock once the write is done (the close after it releases it
    // anyway), may fail unnoticed.
    const FsOp failed_op = h.files.log()[failing - 1];
    if (failed_op != FsOp::Close && failed_op != FsOp::Unlock) {
      EXPECT_FALSE(ok) << "call " << failing << " (" << fakes::fs_op_name(failed_op) << ") failed silently";
    }

    // A plain PosixFileSys with no injected faults then writes again, showing that the failure
    // left nothing behind that blocks the next write.
    platform::linux_backend::PosixFileSys clean;
    ASSERT_TRUE(write_vault_atomically(clean, h.env.lock_wait, h.data_dir(), as_bytes("after")).ok())
        << "call " << failing;
    EXPECT_EQ(read_file(h.vault_file()), "after");
  }
}

TEST(EnsurePrivateDir, CreatesMissingParentsAndRefusesALinkToADirectory) {
  Harness h;
  UmaskScope umask(0);
  // Neither a nor b exists yet.
  const fs::path nested = h.root.path() / "a" / "b" / "data";
  ASSERT_TRUE(ensure_private_dir(h.files, nested).ok());
  EXPECT_EQ(mode_of(nested), 0700u);
  // Parents created on the way get the same private mode, not only the final directory.
  EXPECT_EQ(mode_of(h.root.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(h.root.path() / "a" / "b"), 0700u);

  fs::create_directory_symlink(nested, h.root.path() / "linked");
  // A link that points at a directory is refused rather than followed, and so is a regular file at
  // the path.
  EXPECT_EQ(ensure_private_dir(h.files, h.root.path() / "linked").error(), VaultError::Damaged);
  write_file(h.root.path() / "file", "");
  EXPECT_EQ(ensure_private_dir(h.files, h.root.path() / "file").error(), VaultError::Damaged);

  h.files.fail_always(FsOp::Mkdir);
  // A failing mkdir is reported as Io, unlike the Damaged given for objects of the wrong type.
  EXPECT_EQ(ensure_private_dir(h.files, h.root.path() / "other").error(), VaultError::Io);
}

TEST(ReadVaultBytes, ReadsUpToThirtyTwoMebibytesAndNoMore) {
  Harness h;
  h.make_data_dir();
  const fs::path path = h.vault_file();
  // A file of exactly kMaxVaultFileBytes is read whole; one byte more is refused as Damaged.
  std::string exact(kMaxVaultFileBytes, 'x');
  write_file(path, exact);
  auto bytes = read_vault_bytes(h.files, path);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), kMaxVaultFileBytes);

  exact.push_back('y');
  write_file(path, exact);
  EXPECT_EQ(read_vault_bytes(h.files, path).error(), VaultError::Damaged);
  // A missing file is Io, not Damaged.
  EXPECT_EQ(read_vault_bytes(h.files, h.data_dir() / "missing").error(), VaultError::Io);
}

// A link or a FIFO put in place between the type check and the open is
// refused, never followed or waited on.
TEST(ReadVaultBytes, RefusesWhatIsSwappedInAfterTheTypeCheck) {
  struct Case {
    const char* what;
    void (*swap)(const fs::path& path);
  } cases[] = {
      {"a link",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(p.parent_path() / "elsewhere", p);
       }},
      {"a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ::mkfifo(p.c_str(), 0600);
       }},
      {"a directory",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const Case& c : cases) {
    Harness h;
    h.make_data_dir();
    write_file(h.vault_file(), "vault");
    write_file(h.data_dir() / "elsewhere", "not the vault");
    const fs::path path = h.vault_file();
    // The swap runs just before the first open, after read_vault_bytes has checked the path's
    // type.
    h.files.before_call(FsOp::Open, 1, [&] { c.swap(path); });
    auto r = read_vault_bytes(h.files, path);
    // Reaching this line shows the FIFO was not opened in a blocking way, since a blocking read
    // open with no writer would hang the test.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), VaultError::Damaged) << c.what;
  }
}

TEST(SyncDir, ReportsAnyFailingCallAsIo) {
  // Each of the three calls sync_dir makes is failed in its own harness.
  for (FsOp op : {FsOp::Open, FsOp::FullFsync, FsOp::Close}) {
    Harness h;
    h.make_data_dir();
    h.files.fail_always(op);
    EXPECT_EQ(sync_dir(h.files, h.data_dir()).error(), VaultError::Io) << fakes::fs_op_name(op);
  }
  Harness h;
  h.make_data_dir();
  EXPECT_TRUE(sync_dir(h.files, h.data_dir()).ok());
  // A missing directory fails at the open and is also Io.
  EXPECT_EQ(sync_dir(h.files, h.data_dir() / "missing").error(), VaultError::Io);
}

}  // namespace
}  // namespace quillory::vault
