#include "commands/change_master_password.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "biometrics/biometric_unlock.h"
#include "biometrics/keychain_items.h"
#include "commands/app_error.h"
#include "commands/command_args.h"
#include "commands/master_password.h"
#include "commands/session_write.h"
#include "vault/backups.h"
#include "vault/crypto_error.h"
#include "vault/data_dir_lock.h"
#include "vault/header.h"
#include "vault/key_derivation.h"
#include "vault/open_vault.h"
#include "vault/write_vault.h"

namespace quillory::commands {

using vault::VaultError;

namespace {

// Whether vault.json is now the file sealed for the new session: a fresh
// random salt is in its header only if the new file took the old one's place.
bool new_file_in_place(platform::FileSys& files, const std::filesystem::path& data_dir, const Salt& salt) {
  auto bytes = vault::read_vault_file(files, data_dir);
  if (!bytes.ok()) return false;
  auto header = vault::parse_vault_header(*bytes);
  return header.ok() && header->salt.equals(salt);
}

// The old backups (sealed under the old password) give way to one backup of
// the new file, in the same hold of the data directory's lock as the write.
Result<void, VaultError> replace_backups(const vault::StorageEnv& env, const vault::DataDirLock& dir,
                                         const std::filesystem::path& data_dir, std::uint16_t keep) {
  if (!vault::delete_backups(env.files, dir, data_dir).ok()) return err(VaultError::BackupCleanupFailed);
  if (!vault::make_backup(env, dir, data_dir, keep).ok()) return err(VaultError::NewBackupFailed);
  return {};
}

// Every step after the locks are taken: the data directory's (`dir`,
// released here before the keychain step) and the session's.
Result<void, VaultError> change_under_lock(CommandCall& call, const vault::StorageEnv& env,
                                           std::optional<vault::DataDirLock>& dir, SessionLock& held,
                                           std::string_view old_password, std::string_view new_password) {
  AppContext& context = call.context;
  platform::FileSys& files = context.services.files;
  const std::filesystem::path& data_dir = call.state.data_dir();

  // The vault re-encrypted is the one on disk, proven with the old password;
  // of the session that opening builds only the cost is used.
  auto opened = vault::open_vault_with_password(files, data_dir, old_password);
  if (!opened.ok()) return err(opened.error());
  const vault::KdfParams params = strengthened_params(opened->session.params);
  vault::wipe_session_key(opened->session);
  vault::Vault vault = std::move(opened->vault);
  const std::uint16_t backups_to_keep = vault.settings.backupsToKeep;

  auto salt = vault::random_salt(context.services.random);
  if (!salt.ok()) return err(vault::to_vault_error(salt.error()));
  auto key = vault::derive_key(new_password, *salt, params);
  if (!key.ok()) {
    vault::wipe_salt(*salt);
    return err(vault::to_vault_error(key.error()));
  }
  // This command backs the new file up itself, so the next save takes none.
  vault::SessionKey fresh(*key, *salt, params, false);
  key->wipe();
  vault::wipe_salt(*salt);

  // The stored file is sealed under the old key: write_vault skips its
  // history upkeep, and takes no backup since none is pending.
  auto written = vault::write_vault(env, *dir, data_dir, fresh, std::move(vault));
  if (!written.ok() && !new_file_in_place(files, data_dir, fresh.salt)) {
    vault::wipe_session_key(fresh);
    return err(written.error());
  }
  held.install(std::move(fresh));
  // From here on the new password is in force; nothing undoes the change.

  const Result<void, VaultError> backups = replace_backups(env, *dir, data_dir, backups_to_keep);
  dir.reset();
  // The stored key follows the new password whatever became of the backups:
  // the old key no longer opens the file.
  platform::Keychain& keychain = context.services.keychain;
  if (biometrics::biometric_unlock_enabled(keychain) &&
      !biometrics::store_vault_key(keychain, held.session().key).ok()) {
    // Not an error of the command: fingerprint unlock is turned off instead.
    biometrics::disable_biometric_unlock(keychain, context.biometric_failures);
  }
  return backups;
}

// The locks in the order of src/commands/locking.md: the data directory's
// first, waited for without the session mutex and given up when the session
// ends meanwhile; then the session, which must still be the one the change
// began with. Both are held from the reading of the stored vault to the new
// backup, so no other write comes between.
Result<void, VaultError> change_in_turn(CommandCall& call, std::string_view old_password,
                                        std::string_view new_password) {
  AppState& state = call.state;
  auto generation = unlocked_session_generation(state);
  if (!generation.ok()) return err(generation.error());
  if (!master_password_long_enough(new_password)) return err(VaultError::PasswordTooShort);

  vault::StorageEnv env = call.context.storage();
  auto holds = hold_for_session_write(state, env, *generation);
  if (!holds.ok()) return err(holds.error());
  return change_under_lock(call, env, holds->dir, holds->session, old_password, new_password);
}

}  // namespace

void change_master_password(CommandCall& call) {
  auto args = read_change_master_password_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  const Result<void, VaultError> changed = change_in_turn(call, args->oldPassword, args->newPassword);
  args->oldPassword.clear();
  args->newPassword.clear();
  if (!changed.ok()) return call.reply.reject(app_error(changed.error()));
  call.reply.resolve(nullptr);
}

}  // namespace quillory::commands
