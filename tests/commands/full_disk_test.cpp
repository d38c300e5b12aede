// Copies of the vault written to a file system that runs out of room part
// way: a small tmpfs, mounted for this test alone in a mount namespace of
// its own. A copy that does not fit leaves no file at all: nothing under a
// backup's or a safety copy's name, no temporary file, no partial copy at
// the chosen destination. Needs root (CI runs as root); skipped otherwise.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "commands/backup_copy.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_random.h"
#include "fakes/temp_dir.h"
#include "fakes/test_files.h"
#include "platform/linux/posix_file_sys.h"
#include "vault/backups.h"
#include "vault/durable_write.h"
#include "vault/restore.h"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 64 * 1024;
constexpr std::size_t kVaultBytes = 40 * 1024;  // fits once, not twice

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    // A namespace of our own: the mount is seen by this process only and
    // goes with it, however the test ends.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const std::string options = "size=" + std::to_string(kDiskBytes) + ",mode=0700";
    ASSERT_EQ(::mount("tmpfs", disk().c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    mounted_ = true;
    fs::create_directory(data_dir());
    fakes::write_file(data_dir() / "vault.json", std::string(kVaultBytes, 'v'));
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk().c_str(), MNT_DETACH);
  }

  fs::path disk() const { return root_.path(); }
  fs::path data_dir() const { return disk() / "Quillory"; }

  fakes::TempDir root_;
  bool mounted_ = false;
  platform::linux_backend::PosixFileSys files_;
  fakes::FakeRandom random_;
  fakes::FakeWallClock clock_{1'718'000'000, 123'456'789};
  fakes::FakeAwakeClock awake_clock_;
  vault::StorageEnv env_{files_, random_, clock_, {awake_clock_}};
};

TEST_F(FullDisk, ATimestampedBackupThatDoesNotFitLeavesNothing) {
  EXPECT_EQ(vault::make_backup(env_, data_dir(), 5).error(), vault::VaultError::Io);
  EXPECT_EQ(names_in(data_dir() / "backups"), std::set<std::string>{});
  EXPECT_EQ(fs::file_size(data_dir() / "vault.json"), kVaultBytes);
}

TEST_F(FullDisk, ASafetyCopyThatDoesNotFitLeavesNothing) {
  const std::string live(kVaultBytes, 'v');
  EXPECT_EQ(vault::write_safety_copy(env_, data_dir(),
                                     {reinterpret_cast<const std::uint8_t*>(live.data()), live.size()})
                .error(),
            vault::BackupError::RestoreFailed);
  EXPECT_EQ(names_in(data_dir()), (std::set<std::string>{"vault.json", "vault.lock"}));
}

TEST_F(FullDisk, AVaultWriteThatDoesNotFitLeavesTheOldFileAndNoTemporaryFile) {
  const std::string next(kVaultBytes, 'n');
  EXPECT_EQ(vault::write_vault_atomically(files_, env_.lock_wait, data_dir(),
                                          {reinterpret_cast<const std::uint8_t*>(next.data()), next.size()})
                .error(),
            vault::VaultError::Io);
  EXPECT_EQ(names_in(data_dir()), (std::set<std::string>{"vault.json", "vault.lock"}));
  EXPECT_EQ(fakes::read_file(data_dir() / "vault.json"), std::string(kVaultBytes, 'v'));
}

TEST_F(FullDisk, ACopyToAChosenPlaceThatDoesNotFitLeavesNothing) {
  const std::string live(kVaultBytes, 'v');
  EXPECT_EQ(write_backup_copy(files_, random_, disk() / "copy.json",
                              {reinterpret_cast<const std::uint8_t*>(live.data()), live.size()})
                .error(),
            vault::BackupError::BackupFailed);
  EXPECT_EQ(names_in(disk()), std::set<std::string>{"Quillory"});
}

}  // namespace
}  // namespace quillory::commands
