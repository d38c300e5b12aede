// change_master_password through the dispatcher. Each successful change
// derives one key at the new-vault cost (256 MiB), so the cases are few.
#include <gtest/gtest.h>

#include <string>

#include "commands/command_world.h"
#include "vault/open_vault.h"

namespace quillory::commands {
namespace {

using namespace testing;

const std::string kNewPassword = "a brand new passphrase";

json change_args(std::string_view old_password, std::string_view new_password) {
  return {{"oldPassword", old_password}, {"newPassword", new_password}};
}

// Whether the installed session's key opens the file on disk.
bool session_opens_file(CommandWorld& world) {
  const vault::DecodedHeader header = world.file_header();
  SessionLock held = acquire_session(world.state);
  return held.unlocked() && held.session().salt().equals(header.salt) &&
         vault::decrypt_vault(held.session().key(), header).ok();
}

class ChangeMasterPassword : public ::testing::Test {
 protected:
  void unlock_sample(const vault::KdfParams& params = kTestParams) {
    world.write_sample_vault(3, kPassword, params);
    ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  }
  CommandWorld world;
};

TEST_F(ChangeMasterPassword, ChecksLockedThenLengthThenTheOldPassword) {
  world.write_sample_vault();
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, "short")),
            error_envelope("locked", "vault is locked"));
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  const std::string before = read_file(world.vault_file());
  const unsigned randomness = world.random.calls();
  // Eleven characters with a wrong old password: the length is reported.
  EXPECT_EQ(world.call("change_master_password", change_args("wrong old password", "eleven char")),
            error_envelope("passwordTooShort", "master password must be at least 12 characters"));
  EXPECT_EQ(world.random.calls(), randomness);
  EXPECT_EQ(world.call("change_master_password", change_args("wrong old password", kNewPassword)),
            error_envelope("authFailed", "could not unlock the vault"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_TRUE(session_opens_file(world));
}

TEST_F(ChangeMasterPassword, ReplacesTheBackupsAndTheNewPasswordOpensTheVault) {
  unlock_sample();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  // Two backups sealed under the old password.
  ASSERT_EQ(world.call("save_vault", {{"vault", vault}})["ok"], true);
  ASSERT_EQ(world.call("lock")["ok"], true);
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  ASSERT_EQ(world.call("save_vault", {{"vault", vault}})["ok"], true);
  ASSERT_EQ(world.backup_count(), 2u);

  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            value_envelope(nullptr));
  EXPECT_EQ(world.file_header().params, vault::kNewVaultParams);
  EXPECT_TRUE(session_opens_file(world));
  // Exactly one backup, a byte copy of the new file.
  ASSERT_EQ(world.backup_count(), 1u);
  for (const auto& entry : fs::directory_iterator(world.backups_dir())) {
    EXPECT_EQ(read_file(entry.path()), read_file(world.vault_file()));
  }
  // The next save takes no backup of its own.
  EXPECT_EQ(world.call("save_vault", {{"vault", vault}}), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);

  ASSERT_EQ(world.call("lock")["ok"], true);
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["error"]["code"], "authFailed");
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kNewPassword}})["ok"], true);
}

TEST_F(ChangeMasterPassword, TheCostNeverFallsBelowANewVaults) {
  // Each member becomes the larger of the file's and 262144 KiB, 3, 1.
  unlock_sample({65536, 5, 2});
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            value_envelope(nullptr));
  EXPECT_EQ(world.file_header().params, (vault::KdfParams{262144, 5, 2}));
  EXPECT_TRUE(session_opens_file(world));
}

TEST_F(ChangeMasterPassword, BackupsThatAreAFileFailTheCleanUpButThePasswordIsChanged) {
  unlock_sample();
  // The file appears while the new vault is written (one that is there
  // before already fails the old password's open, which checks "backups").
  fakes::FailingFileSys& files = world.files;
  const fs::path backups = world.backups_dir();
  files.before_call(fakes::FsOp::Rename, files.calls(fakes::FsOp::Rename) + 1,
                    [backups] { write_file(backups, "not a directory"); });
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            error_envelope("backupCleanupFailed",
                           "the master password was changed, but old backups could not be deleted"));
  EXPECT_TRUE(session_opens_file(world));
  // The new password opens the vault once the stray file is gone.
  fs::remove(world.backups_dir());
  ASSERT_EQ(world.call("lock")["ok"], true);
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kNewPassword}})["ok"], true);
}

TEST_F(ChangeMasterPassword, AKeychainThatRefusesTheNewKeyTurnsFingerprintUnlockOff) {
  unlock_sample();
  for (const char* account : {"vault-key", "store-mode", "last-password-unlock", "reauth-days"}) {
    world.keychain.put(account, false, secure_bytes_from("old"), "Quillory");
  }
  (void)world.context->biometric_failures.add_failure();
  world.keychain.fail_call(fakes::FakeKeychain::Op::Add, 1, platform::keychain_status::kAuthFailed);
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            value_envelope(nullptr));
  EXPECT_TRUE(world.keychain.items().empty());
  EXPECT_EQ(world.context->biometric_failures.load(), 0);
  EXPECT_TRUE(session_opens_file(world));
}

TEST_F(ChangeMasterPassword, WithFingerprintUnlockOnTheStoredKeyFollowsTheNewPassword) {
  unlock_sample();
  world.keychain.put("store-mode", false, secure_bytes_from("legacy"), "Quillory");
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            value_envelope(nullptr));
  auto key = world.keychain.item("vault-key");
  ASSERT_TRUE(key.has_value());
  SessionLock held = acquire_session(world.state);
  EXPECT_TRUE(std::equal(key->data.begin(), key->data.end(), held.session().key().data()));
}

// The two answers that say the password was changed although a backup step
// failed: the keychain's key still follows the new password, so fingerprint
// unlock keeps opening the file.
struct BackupStepFailure {
  const char* name;
  const char* code;
  const char* message;
  void (*arrange)(CommandWorld&);
};

class ChangeWithAFailedBackupStep : public ChangeMasterPassword,
                                    public ::testing::WithParamInterface<BackupStepFailure> {};

TEST_P(ChangeWithAFailedBackupStep, StillMovesTheStoredKeyToTheNewPassword) {
  unlock_sample();
  world.keychain.put("store-mode", false, secure_bytes_from("legacy"), "Quillory");
  world.keychain.put("vault-key", false, secure_bytes_from("the old key, no longer of use"),
                     "Quillory Unlock Key");
  GetParam().arrange(world);
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            error_envelope(GetParam().code, GetParam().message));

  auto stored = world.keychain.item("vault-key");
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->data.size(), VaultKey{}.size());
  VaultKey key;
  std::copy(stored->data.begin(), stored->data.end(), key.data());
  EXPECT_TRUE(vault::decrypt_vault(key, world.file_header()).ok());
  EXPECT_TRUE(world.keychain.item("store-mode").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ChangeWithAFailedBackupStep,
    ::testing::Values(
        BackupStepFailure{"OldBackupsCannotBeDeleted", "backupCleanupFailed",
                          "the master password was changed, but old backups could not be deleted",
                          [](CommandWorld& world) {
                            // A file where the backups directory belongs, put
                            // there while the new vault is written.
                            fakes::FailingFileSys& files = world.files;
                            const fs::path backups = world.backups_dir();
                            files.before_call(fakes::FsOp::Rename, files.calls(fakes::FsOp::Rename) + 1,
                                              [backups] { write_file(backups, "not a directory"); });
                          }},
        BackupStepFailure{"TheNewBackupCannotBeWritten", "newBackupFailed",
                          "the master password was changed, but the new vault could not be backed up",
                          [](CommandWorld& world) {
                            world.files.fail_call(fakes::FsOp::CopyFile,
                                                  world.files.calls(fakes::FsOp::CopyFile) + 1);
                          }}),
    [](const auto& test) { return std::string(test.param.name); });

// A write that fails after its rename has already put the new file in
// place: the change counts as made, the new session is installed and the
// backup and keychain steps follow, instead of an error with the old key
// kept for a file that no longer opens with it.
struct LateFailure {
  const char* name;
  fakes::FsOp op;  // the first such call after the rename fails
};

class ChangeAfterALateWriteFailure : public ChangeMasterPassword,
                                     public ::testing::WithParamInterface<LateFailure> {};

TEST_P(ChangeAfterALateWriteFailure, CountsAsMade) {
  unlock_sample();
  const fakes::FsOp op = GetParam().op;
  fakes::FailingFileSys& files = world.files;
  files.before_call(fakes::FsOp::Rename, files.calls(fakes::FsOp::Rename) + 1,
                    [&files, op] { files.fail_call(op, files.calls(op) + 1); });
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            value_envelope(nullptr));
  EXPECT_EQ(world.file_header().params, vault::kNewVaultParams);
  EXPECT_TRUE(session_opens_file(world));
  EXPECT_EQ(world.backup_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, ChangeAfterALateWriteFailure,
                         ::testing::Values(LateFailure{"ModeOfTheNewFile", fakes::FsOp::Chmod},
                                           LateFailure{"DirectoryFlush", fakes::FsOp::FullFsync}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ChangeMasterPassword, AWriteThatFailsBeforeItsRenameKeepsTheOldPassword) {
  unlock_sample();
  const std::string before = read_file(world.vault_file());
  world.files.fail_call(fakes::FsOp::Rename, world.files.calls(fakes::FsOp::Rename) + 1);
  EXPECT_EQ(world.call("change_master_password", change_args(kPassword, kNewPassword)),
            error_envelope("io", "could not access the vault file"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_TRUE(session_opens_file(world));
}

}  // namespace
}  // namespace quillory::commands
