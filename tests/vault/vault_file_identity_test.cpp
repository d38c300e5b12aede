// The identity of vault.json is its bytes: what a writer changes in place,
// however it puts the metadata back, shows; what leaves the bytes as they
// were (a chmod, a new modification time, the same bytes written again or
// renamed into place) does not.
#include "vault/vault_file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vault/open_vault.h"
#include "vault/storage_test_support.h"
#include "vault/vault_file_fixture.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::Harness;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Each harness starts from a fresh data directory with the known-answer vault file copied in as
// the vault file. Its `files` member is the file layer that the tests count, fail or hook by FsOp.
struct IdentityHarness : Harness {
  IdentityHarness() {
    make_data_dir();
    fs::copy_file(testing::fixture_path("good_default_vault.json"), vault_file());
  }
  // What an unlock keeps of the file it read.
  VaultFileIdentity read_identity() {
    // Reads the bytes the same way an unlock does. If that read fails, the EXPECT marks the test
    // failed and an empty identity is returned, so the loop can go on to the next change.
    auto read = read_vault_file(files, data_dir());
    EXPECT_TRUE(read.ok());
    return VaultFileIdentity{read.ok() ? *read : std::vector<std::uint8_t>()};
  }
  // A failed check counts as "does not hold" besides flagging the test. Tests that must tell an
  // error apart from a mismatch call vault_file_holds directly instead.
  bool holds(const VaultFileIdentity& opened) {
    auto now = vault_file_holds(files, data_dir(), opened);
    EXPECT_TRUE(now.ok());
    return now.ok() && *now;
  }
};

// `same_bytes` is the answer that holds() must give after `make` has run; `what` names the row in
// the failure trace.
struct Change {
  const char* what;
  bool same_bytes;
  std::function<void(IdentityHarness&)> make;
};

// The rows split between changes that leave the file's bytes equal (true) and changes that alter
// them (false), whatever happens to times, mode or inode.
const Change kChanges[] = {
    {"nothing", true, [](IdentityHarness&) {}},
    {"a chmod, as every unlock makes", true,
     [](IdentityHarness& h) { fs::permissions(h.vault_file(), fs::perms::owner_read); }},
    {"a new modification time", true,
     [](IdentityHarness& h) {
       // UTIME_OMIT leaves the access time as it is; the modification time is set to 1,000,000,000
       // seconds plus 5 nanoseconds.
       const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 5}};
       ASSERT_EQ(::utimensat(AT_FDCWD, h.vault_file().c_str(), times, 0), 0);
     }},
    {"the same bytes written over it", true,
     [](IdentityHarness& h) {
       ASSERT_TRUE(fakes::write_in_place_keeping_times(h.vault_file(), read_file(h.vault_file())));
     }},
    {"the same bytes renamed into place", true,
     [](IdentityHarness& h) {
       // Copy, then rename over the original: the path now names a different file with identical
       // bytes, and that must still count as the same vault.
       const fs::path other = h.data_dir() / "other";
       fs::copy_file(h.vault_file(), other);
       fs::rename(other, h.vault_file());
     }},
    {"one byte changed in place, the times put back", false,
     [](IdentityHarness& h) {
       std::string bytes = read_file(h.vault_file());
       // Flips the low bit of the middle byte. The size and the times stay as they were, so only a
       // comparison of the content can notice the change.
       bytes[bytes.size() / 2] ^= 1;
       ASSERT_TRUE(fakes::write_in_place_keeping_times(h.vault_file(), bytes));
     }},
    {"a shorter file written in place", false,
     [](IdentityHarness& h) {
       std::string bytes = read_file(h.vault_file());
       // Drops the last byte, so the file's size no longer matches what was read.
       bytes.pop_back();
       ASSERT_TRUE(fakes::write_in_place_keeping_times(h.vault_file(), bytes));
     }},
};

TEST(VaultFileIdentity, ChangesWithTheBytesAndWithNothingElse) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    // A new harness for each row, so no change carries over into the next one.
    IdentityHarness h;
    const VaultFileIdentity read = h.read_identity();
    change.make(h);
    EXPECT_EQ(h.holds(read), change.same_bytes);
  }
}

// The size is looked at first; a file that grows or shrinks between that
// look and the read is still told apart by the read.
TEST(VaultFileIdentity, AFileThatChangesSizeDuringTheLookIsAnother) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
      {"grown past the first step of the read",
       [](const fs::path& file) { write_file(file, read_file(file) + std::string(100 * 1024, ' ')); }},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1); }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    IdentityHarness h;
    const VaultFileIdentity read = h.read_identity();
    // Hooks the file layer's next open, so the size change happens after holds() has begun and
    // before the file is opened for the read.
    h.files.before_call(FsOp::Open, h.files.calls(FsOp::Open) + 1, [&h, &change] { change(h.vault_file()); });
    EXPECT_FALSE(h.holds(read));
  }
}

TEST(VaultFileIdentity, NothingAVaultCanBeHoldsTheBytes) {
  const std::vector<std::pair<const char*, std::function<void(IdentityHarness&)>>> cases = {
      {"no file", [](IdentityHarness& h) { fs::remove(h.vault_file()); }},
      {"a link to the file",
       [](IdentityHarness& h) {
         // The vault path becomes a symbolic link to a file holding the same bytes; holds() must
         // still answer false rather than follow the link.
         fs::rename(h.vault_file(), h.data_dir() / "target");
         fs::create_symlink(h.data_dir() / "target", h.vault_file());
       }},
      {"a directory",
       [](IdentityHarness& h) {
         fs::remove(h.vault_file());
         fs::create_directory(h.vault_file());
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    IdentityHarness h;
    const VaultFileIdentity read = h.read_identity();
    make(h);
    auto now = vault_file_holds(h.files, h.data_dir(), read);
    ASSERT_TRUE(now.ok());
    EXPECT_FALSE(*now);
  }
}

TEST(VaultFileIdentity, AFailedReadIsAnError) {
  IdentityHarness h;
  const VaultFileIdentity read = h.read_identity();
  // Fails the next read call, so the check must return the Io error instead of an answer.
  h.files.fail_call(FsOp::Read, h.files.calls(FsOp::Read) + 1);
  auto now = vault_file_holds(h.files, h.data_dir(), read);
  ASSERT_FALSE(now.ok());
  EXPECT_EQ(now.error(), VaultError::Io);
}

}  // namespace
}  // namespace quillory::vault
