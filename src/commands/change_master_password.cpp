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

// Every step once the data directory's lock is held (`dir`, released here
// before the keychain step). No mutex is held across any of them: both key
// derivations, sealing, the disk and the keyring run on this command's own
// copies. The work asks between its steps whether the session it began
// with has ended, and gives up (Locked) until its write has begun; a write
// under way finishes with its backups and keychain step, and the new session
// is installed only if nothing ended the old one.
Result<void, VaultError> change_holding_dir(CommandCall& call, const vault::StorageEnv& env,
                                            std::optional<vault::DataDirLock>& dir, const ArrivalGuard& write,
                                            std::string_view old_password, std::string_view new_password) {
  AppContext& context = call.context;
  AppState& state = call.state;
  platform::FileSys& files = context.services.files;
  const std::filesystem::path& data_dir = state.data_dir();

  // The vault re-encrypted is the one on disk, proven with the old password;
  // of the session that opening builds only the cost is used.
  auto opened = vault::open_vault_with_password(files, data_dir, old_password);
  if (!opened.ok()) return err(opened.error());
  const vault::KdfParams params = strengthened_params(opened->session.params);
  vault::wipe_session_key(opened->session);
  // Not worth the second derivation once the session has ended.
  if (write.lock_came()) return err(VaultError::Locked);
  vault::Vault vault = std::move(opened->vault);
  const std::uint16_t backups_to_keep = vault.settings.backupsToKeep;

  // This command backs the new file up itself, so the next save takes none.
  // The new salt and key are made in the new session's own blocks, wiped
  // with it however the change ends.
  vault::SessionKey fresh(Salt(), params, false);
  if (auto salt = vault::random_salt(context.services.random, fresh.salt()); !salt.ok()) {
    return err(vault::to_vault_error(salt.error()));
  }
  if (auto key = vault::derive_key(new_password, fresh.salt(), params, fresh.key()); !key.ok()) {
    return err(vault::to_vault_error(key.error()));
  }

  // The stored file is sealed under the old key: sealing skips the history
  // upkeep, and no backup is pending. The write gives itself up, changing
  // nothing, when the session has ended by the time the disk would change.
  auto sealed = vault::seal_vault_for_write(env, *dir, data_dir, fresh, std::move(vault));
  if (!sealed.ok()) {
    vault::wipe_session_key(fresh);
    return err(sealed.error());
  }
  auto written = vault::put_sealed_vault(env, *dir, data_dir, *sealed, false);
  if (!written.ok() &&
      (written.error() == VaultError::Locked || !new_file_in_place(files, data_dir, fresh.salt()))) {
    vault::wipe_session_key(fresh);
    return err(written.error());
  }
  // From here on the new password is in force; nothing undoes the change.
  // The keychain step below needs the key after the session has it.
  VaultKeyBox new_key(fresh.key());
  // Locked meanwhile: the file changed, and no session takes the key (it is
  // wiped).
  (void)install_session_unless_locked(state, std::move(fresh), write);

  const Result<void, VaultError> backups = replace_backups(env, *dir, data_dir, backups_to_keep);
  dir.reset();
  // The stored key follows the new password whatever became of the backups
  // and of the session: the old key no longer opens the file.
  platform::Keychain& keychain = context.services.keychain;
  if (biometrics::biometric_unlock_enabled(keychain) &&
      !biometrics::store_vault_key(keychain, *new_key).ok()) {
    // Not an error of the command: fingerprint unlock is turned off instead.
    biometrics::disable_biometric_unlock(keychain, context.biometric_failures);
  }
  new_key.wipe();
  return backups;
}

// The data directory's lock first, waited for without any mutex and given
// up when the session ends meanwhile (src/commands/locking.md). It is held
// from the reading of the stored vault to the new backup, so no other write
// comes between.
Result<void, VaultError> change_in_turn(CommandCall& call, std::string_view old_password,
                                        std::string_view new_password) {
  AppState& state = call.state;
  // The session the page made this call for, not the one a worker finds.
  auto write = session_at_arrival(state, call.arrival);
  if (!write.ok()) return err(write.error());
  if (!master_password_long_enough(new_password)) return err(VaultError::PasswordTooShort);

  vault::StorageEnv env = call.context.storage();
  write->give_up_in(env);
  auto locked_dir = vault::lock_data_dir_for_write(env, state.data_dir());
  if (!locked_dir.ok()) return err(locked_dir.error());
  std::optional<vault::DataDirLock> dir(std::move(locked_dir).value());
  return change_holding_dir(call, env, dir, *write, old_password, new_password);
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
