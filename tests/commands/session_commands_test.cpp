// The session commands through the dispatcher: vault_exists, create_vault,
// unlock, lock and save_vault, with the keychain bookkeeping around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "biometrics/keychain_items.h"
#include "commands/command_world.h"
#include "vault/open_vault.h"
#include "vault/vault_json.h"

namespace quillory::commands {
namespace {

using namespace testing;

// The reply every session command must give when no vault is unlocked; it is compared with the
// replies of save_vault and change_master_password after a lock.
const json kLocked = error_envelope("locked", "vault is locked");

// Argument object for both unlock and create_vault. The tests rely on the default kPassword
// opening the vault that write_sample_vault writes.
json unlock_args(std::string_view password = kPassword) {
  return {{"masterPassword", password}};
}

// The vault as the page sends it back: the JSON text of the reply, parsed.
json save_args(const json& vault) {
  return {{"vault", vault}};
}

// Reads the "reauth-days" keychain item as a two-byte big-endian number: the bytes 0x00 and 0x0E
// give 0 << 8 | 14 = 14. A missing item, or one of any other length, reads as 0.
std::uint16_t stored_reauth_days(fakes::FakeKeychain& keychain) {
  auto item = keychain.item("reauth-days");
  if (!item || item->data.size() != 2) return 0;
  return static_cast<std::uint16_t>(item->data[0] << 8 | item->data[1]);
}

// vault_exists must answer true only for a regular file at the vault path. A missing data
// directory, a symlink to a real file and a directory all answer false. Each case removes the
// previous one first so the path is free again.
TEST(VaultExists, OnlyARegularFileCounts) {
  CommandWorld world;
  EXPECT_EQ(world.call("vault_exists"), value_envelope(false));  // no data directory at all
  fs::create_directories(world.data_dir());
  write_file(world.root / "elsewhere.json", "{}");
  fs::create_symlink(world.root / "elsewhere.json", world.vault_file());
  EXPECT_EQ(world.call("vault_exists"), value_envelope(false));
  fs::remove(world.vault_file());
  fs::create_directory(world.vault_file());
  EXPECT_EQ(world.call("vault_exists"), value_envelope(false));
  fs::remove(world.vault_file());
  write_file(world.vault_file(), "anything");
  EXPECT_EQ(world.call("vault_exists"), value_envelope(true));
}

// Even a creation refused for a short password leaves the data directory made with mode 0700, and
// it writes no vault file.
TEST(CreateVault, ChecksTheDirectoryThenAnExistingVaultThenTheLength) {
  CommandWorld world;
  // Eleven characters: too short; the data directory is prepared anyway.
  EXPECT_EQ(world.call("create_vault", unlock_args("eleven char")),
            error_envelope("passwordTooShort", "master password must be at least 12 characters"));
  EXPECT_EQ(mode_of(world.data_dir()), 0700u);
  EXPECT_FALSE(fs::exists(world.vault_file()));

  // Anything at the name, a link or a directory too, is an existing vault,
  // before the length is looked at.
  fs::create_directory(world.vault_file());
  // Loosening the mode means the next call has to set 0700 again. This shows the mode is reset on
  // each create, not only when the directory is first made.
  fs::permissions(world.data_dir(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_EQ(world.call("create_vault", unlock_args("short")),
            error_envelope("alreadyExists", "a vault already exists"));
  EXPECT_EQ(mode_of(world.data_dir()), 0700u);
  // A directory at the vault path cannot be read as a vault, so unlock reports damaged rather than
  // authFailed.
  EXPECT_EQ(world.call("unlock", unlock_args()), error_envelope("damaged", "vault file is damaged"));

  // A data directory that is a link: refused as such, before anything else.
  CommandWorld linked;
  // A second world whose data directory is a symlink to a real directory. The short password shows
  // that the link is refused before the length is checked.
  fs::create_directory(linked.root / "real");
  fs::create_directory_symlink(linked.root / "real", linked.data_dir());
  EXPECT_EQ(
      linked.call("create_vault", unlock_args("short")),
      error_envelope("dataDirLinked", "the vault folder is a symbolic link; only a real folder is used"));
  // None of the refused creations opens a session or writes any keychain item.
  EXPECT_FALSE(world.unlocked() || linked.unlocked());
  EXPECT_TRUE(world.keychain.items().empty());
}

TEST(CreateVault, MakesTheDefaultVaultUnlocksItAndRecordsThePasswordUnlock) {
  CommandWorld world;
  // A failure recorded beforehand lets the test show that a successful create resets the biometric
  // failure count to 0.
  world.context->biometric_failures.add_failure();
  // Twelve scalar values, four of them outside the Basic Multilingual Plane
  // (sixteen bytes of UTF-8 for those alone).
  const std::string password = "pass\U0001F511\U0001F512\U0001F513\U0001F510word";
  const json reply = world.call("create_vault", unlock_args(password));
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const json& vault = reply["value"];
  // The new vault must carry schema version 2, the default categories Home then Work, a 14-day
  // reauth setting and no entries.
  EXPECT_EQ(vault["schemaVersion"], 2);
  ASSERT_EQ(vault["categories"].size(), 2u);
  EXPECT_EQ(vault["categories"][0]["name"], "Home");
  EXPECT_EQ(vault["categories"][1]["name"], "Work");
  EXPECT_EQ(vault["settings"]["biometricReauthDays"], 14);
  EXPECT_TRUE(vault["entries"].empty());

  // The vault file is owner-only (0600) inside the owner-only (0700) data directory.
  EXPECT_EQ(mode_of(world.vault_file()), 0600u);
  EXPECT_EQ(mode_of(world.data_dir()), 0700u);
  const vault::DecodedHeader header = world.file_header();
  // The header must use kNewVaultParams, and the session salt must equal the header's salt, so the
  // open session belongs to the file on disk.
  EXPECT_EQ(header.params, vault::kNewVaultParams);
  ASSERT_TRUE(world.session_salt().has_value());
  EXPECT_TRUE(world.session_salt()->equals(header.salt));

  // Creation stores the reauth days and a password-unlock record, but no "vault-key" item.
  EXPECT_EQ(stored_reauth_days(world.keychain), 14);
  EXPECT_TRUE(world.keychain.item("last-password-unlock").has_value());
  EXPECT_FALSE(world.keychain.item("vault-key").has_value());
  EXPECT_EQ(world.context->biometric_failures.load(), 0);

  // The same vault opens with the same password, and the first save backs up
  // the freshly created file.
  EXPECT_EQ(world.call("unlock", unlock_args(password)), reply);
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);
  EXPECT_EQ(world.call("create_vault", unlock_args(password)),
            error_envelope("alreadyExists", "a vault already exists"));
}

// Two creations run at once. Exactly one may succeed while the other reports alreadyExists, and
// the session salt must match the file that was kept. No vault.json.tmp may be left behind.
TEST(CreateVault, TwoCreationsAtOnceLeaveOneVaultWhoseSessionMatchesTheFile) {
  CommandWorld world;
  PendingReply first = world.start("create_vault", unlock_args("first password!"));
  PendingReply second = world.start("create_vault", unlock_args("second password"));
  const json a = first.get();
  const json b = second.get();
  const json exists = error_envelope("alreadyExists", "a vault already exists");
  EXPECT_TRUE((a["ok"] == true && b == exists) || (b["ok"] == true && a == exists)) << a << b;
  ASSERT_TRUE(world.session_salt().has_value());
  EXPECT_TRUE(world.session_salt()->equals(world.file_header().salt));
  EXPECT_FALSE(fs::exists(world.data_dir() / "vault.json.tmp"));
}

// A wrong password while locked makes no keychain call at all. The right password loads the stored
// entries, stores the reauth days and resets the biometric failures.
TEST(Unlock, AWrongPasswordChangesNothingTheRightOneReplacesTheSession) {
  CommandWorld world;
  const vault::Vault stored = world.write_sample_vault();
  // A wrong password while locked.
  EXPECT_EQ(world.call("unlock", unlock_args("not the password")),
            error_envelope("authFailed", "could not unlock the vault"));
  EXPECT_FALSE(world.unlocked());
  EXPECT_TRUE(world.keychain.calls().empty());

  world.context->biometric_failures.add_failure();
  const json opened = world.call("unlock", unlock_args());
  ASSERT_EQ(opened["ok"], true);
  // The reply's vault is dumped to text and read back through read_vault_text, so the JSON the
  // page receives must round-trip to the stored entries.
  auto reread = vault::read_vault_text(opened["value"].dump());
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->entries, stored.entries);
  EXPECT_EQ(stored_reauth_days(world.keychain), stored.settings.biometricReauthDays);
  EXPECT_EQ(world.context->biometric_failures.load(), 0);
  // Fingerprint unlock is off: the key is not stored.
  EXPECT_FALSE(world.keychain.item("vault-key").has_value());

  // A wrong password while unlocked leaves that session in place.
  const Salt salt = *world.session_salt();
  // A failed unlock while a session is open must keep that session; the salt captured before is
  // compared with the one after.
  EXPECT_EQ(world.call("unlock", unlock_args("wrong again!"))["error"]["code"], "authFailed");
  ASSERT_TRUE(world.session_salt().has_value());
  EXPECT_TRUE(world.session_salt()->equals(salt));
}

// The only extra setup is a "store-mode" item. With it present, unlock must store the 32-byte
// session key under "vault-key".
TEST(Unlock, StoresTheKeyAgainWhenFingerprintUnlockIsOn) {
  CommandWorld world;
  world.write_sample_vault();
  world.keychain.put("store-mode", false, secure_bytes_from("legacy"), "Quillory");
  ASSERT_EQ(world.call("unlock", unlock_args())["ok"], true);
  auto key = world.keychain.item("vault-key");
  ASSERT_TRUE(key.has_value());
  // The session lock is taken only after the keychain item is read, so the stored bytes can be
  // compared with the live session key.
  SessionLock held = acquire_session(world.state);
  ASSERT_EQ(key->data.size(), 32u);
  EXPECT_TRUE(std::equal(key->data.begin(), key->data.end(), held.session().key().data()));
}

TEST(SessionFlow, SavesBackUpOncePerSessionAndALockEndsTheSession) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", unlock_args())["value"];

  // The first save backs the previous file up; later ones do not.
  vault["settings"]["biometricReauthDays"] = 30;
  vault["entries"][0]["title"] = "renamed";
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", false}}));
  // The first save of the session makes one backup; the second save below leaves the count at 1.
  EXPECT_EQ(world.backup_count(), 1u);
  // "reauth-days" follows every save, though fingerprint unlock is off.
  EXPECT_EQ(stored_reauth_days(world.keychain), 30);
  vault["settings"]["biometricReauthDays"] = 7;
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);
  EXPECT_EQ(stored_reauth_days(world.keychain), 7);

  // After a lock, save_vault and change_master_password both answer locked and leave the vault
  // file byte-for-byte unchanged. A second lock still answers null.
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
  EXPECT_FALSE(world.unlocked());
  const std::string before = read_file(world.vault_file());
  EXPECT_EQ(world.call("save_vault", save_args(vault)), kLocked);
  EXPECT_EQ(world.call("change_master_password", {{"oldPassword", kPassword}, {"newPassword", "x"}}),
            kLocked);
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));

  // A new session owes a backup again.
  ASSERT_EQ(world.call("unlock", unlock_args())["ok"], true);
  EXPECT_EQ(world.call("save_vault", save_args(vault))["ok"], true);
  // The fresh unlock began a new session, so its first save makes a second backup.
  EXPECT_EQ(world.backup_count(), 2u);
}

TEST(SessionFlow, AFailedBackupIsAWarningAndIsTriedAgainOnTheNextSave) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", unlock_args())["value"];
  // A plain file at the backups path makes the backup fail. The save still succeeds, with
  // backupWarning true.
  write_file(world.backups_dir(), "a file where the backups directory belongs");
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", true}}));
  fs::remove(world.backups_dir());
  // With the blocking file removed, the next save tries the backup again and makes it. The save
  // after that makes none, because the session's backup is done.
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);
  EXPECT_EQ(world.call("save_vault", save_args(vault)), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.backup_count(), 1u);
}

TEST(SessionFlow, AFailedSaveKeepsTheFileTheSessionAndTheKeychain) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", unlock_args())["value"];
  const std::string before = read_file(world.vault_file());
  world.keychain.clear_calls();
  vault["settings"]["backupsToKeep"] = 0;  // outside 1..20
  // The out-of-range setting is rejected as invalidData before anything is written.
  EXPECT_EQ(world.call("save_vault", save_args(vault)),
            error_envelope("invalidData", "vault data is invalid"));
  // Arms the file fake with the rename count so far plus one, aimed at the next rename, so this
  // save gets past validation and fails with io.
  world.files.fail_call(fakes::FsOp::Rename, world.files.calls(fakes::FsOp::Rename) + 1);
  vault["settings"]["backupsToKeep"] = 5;
  EXPECT_EQ(world.call("save_vault", save_args(vault)),
            error_envelope("io", "could not access the vault file"));
  // Neither failed save changes the file, ends the session or touches the keychain. The
  // clear_calls above limits the empty call list to these two saves.
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_TRUE(world.unlocked());
  EXPECT_TRUE(world.keychain.calls().empty());
}

// Locking with nothing open answers null. After an unlock, a pending import, a pending restore and
// a clipboard copy, a lock must clear all of them and the pasteboard, with no pasteboard call made
// off the main thread.
TEST(Lock, EmptiesEverySlotAndClearsTheClipboardCopy) {
  CommandWorld world;
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));  // nothing to lock
  world.write_sample_vault();
  ASSERT_EQ(world.call("unlock", unlock_args())["ok"], true);
  set_pending_import(world.state, world.root / "export.csv");
  set_pending_restore(world.state, world.root / "backup.json");
  ASSERT_EQ(world.call("copy_to_clipboard", {{"text", "s3cret"}, {"clearAfterSeconds", 30}}),
            value_envelope(nullptr));
  ASSERT_TRUE(world.pasteboard.contents().has_value());

  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
  EXPECT_FALSE(world.unlocked());
  EXPECT_FALSE(pending_restore(world.state).has_value());
  EXPECT_FALSE(take_pending_import(world.state).has_value());
  EXPECT_FALSE(world.pasteboard.contents().has_value());
  EXPECT_EQ(world.pasteboard.off_main_calls(), 0);
}

}  // namespace
}  // namespace quillory::commands
