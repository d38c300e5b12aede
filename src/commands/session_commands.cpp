#include "commands/session_commands.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "biometrics/keychain_items.h"
#include "commands/app_error.h"
#include "commands/command_args.h"
#include "commands/master_password.h"
#include "commands/session_install.h"
#include "commands/session_write.h"
#include "vault/crypto_error.h"
#include "vault/data_dir.h"
#include "vault/default_vault.h"
#include "vault/durable_write.h"
#include "vault/key_derivation.h"
#include "vault/open_vault.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::commands {

using vault::VaultError;

namespace {

// A vault answers as the compact text of its writer; the text is wiped once
// the reply has taken its copy.
void reply_with_vault(platform::Reply& reply, const vault::Vault& vault) {
  SecureBytes text = vault::serialize_vault(vault);
  reply.resolve_json_text(as_text(text));
}

// The creation itself, under the creation mutex: the vault to answer with,
// with its session already installed, or the failure. After a lock since the
// call arrived, nothing is written that has not begun, and nothing is
// installed.
Result<vault::Vault, VaultError> create_first_vault(CommandCall& call, std::string_view password) {
  AppContext& context = call.context;
  AppState& state = call.state;
  platform::FileSys& files = context.services.files;
  const std::filesystem::path& data_dir = state.data_dir();

  if (auto dir = vault::prepare_data_dir(files, data_dir); !dir.ok()) return err(dir.error());
  // Whatever stands at the name (a directory, a link) counts as a vault.
  if (auto st = files.lstat(state.vault_file()); st.ok()) {
    return err(VaultError::AlreadyExists);
  } else if (st.error() != ENOENT) {
    return err(VaultError::Io);
  }
  if (!master_password_long_enough(password)) return err(VaultError::PasswordTooShort);

  vault::Vault fresh = vault::default_vault(context.services.random);
  // The salt and the key are made in the session's own blocks, which the
  // session wipes however the creation ends.
  vault::SessionKey session(Salt(), vault::kNewVaultParams, true);
  if (auto salt = vault::random_salt(context.services.random, session.salt()); !salt.ok()) {
    return err(vault::to_vault_error(salt.error()));
  }
  if (auto key = vault::derive_key(password, session.salt(), session.params, session.key()); !key.ok()) {
    return err(vault::to_vault_error(key.error()));
  }

  // No vault.json existed, so no backup is taken and backupPending stays
  // true: the first save of this session backs up the file made here. The
  // write looks again under the data directory's lock: a vault that another
  // process created meanwhile answers AlreadyExists and stays as it is. A
  // lock before the disk changes gives the write up (Locked); a file written
  // stays, and the next unlock opens it.
  vault::StorageEnv env = context.storage();
  call.arrival.give_up_in(env);
  auto written = vault::write_first_vault(env, data_dir, session, fresh);
  if (!written.ok()) {
    vault::wipe_session_key(session);
    return err(written.error());
  }
  if (!call.arrival.unless_locked([&] {
        biometrics::record_password_unlock(context.services.keychain, context.services.wall_clock,
                                           context.biometric_failures, fresh.settings.biometricReauthDays);
      })) {
    vault::wipe_session_key(session);
    return err(VaultError::Locked);
  }
  // Only for the file written here: another process may have replaced it
  // since (a restore, a change of its password).
  if (auto installed = install_session_for_file(state, context.storage(), std::move(session),
                                                std::move(written).value(), call.arrival);
      !installed.ok()) {
    return err(installed.error());
  }
  // write_vault stored it as schema 2, as default_vault already makes it.
  return fresh;
}

// A save, in the order of src/commands/locking.md: the data directory's
// lock first, waited for without any mutex and given up when the session
// ends meanwhile; then a copy of the session, which must still be the one
// the save began with. The copy seals the vault and is wiped before the
// disk work, which the save gives up if the session has ended by then; a
// write already under way when a lock comes finishes. `vault` (the page's
// plain text) goes with this call, written or not.
Result<bool, VaultError> save_for_session(CommandCall& call, vault::Vault vault) {
  AppContext& context = call.context;
  AppState& state = call.state;
  const std::uint16_t reauth_days = vault.settings.biometricReauthDays;

  // The session the page made this call for, not the one a worker finds.
  auto for_session = session_at_arrival(state, call.arrival);
  if (!for_session.ok()) return err(for_session.error());
  vault::StorageEnv env = context.storage();
  Result<bool, VaultError> saved = err(VaultError::Io);
  {
    auto holds = hold_for_session_write(state, env, *for_session);
    if (!holds.ok()) return err(holds.error());
    SessionWrite& write = *holds;
    auto sealed =
        vault::seal_vault_for_write(env, write.dir, state.data_dir(), write.session, std::move(vault));
    const bool backup_pending = write.session.backupPending;
    vault::wipe_session_key(write.session);
    if (!sealed.ok()) return err(sealed.error());
    saved = vault::put_sealed_vault(env, write.dir, state.data_dir(), *sealed, backup_pending);
    if (!saved.ok()) return saved;
    if (sealed->replaces_file && backup_pending && !*saved) note_backup_taken(state, *for_session);
  }
  // vault.lock is free again here: another process's write never waits for
  // a slow keyring. After every successful save, whether fingerprint unlock
  // is on or not; the keyring is reached without any mutex held.
  biometrics::write_reauth_days(context.services.keychain, reauth_days);
  return saved;
}

}  // namespace

void vault_exists(CommandCall& call) {
  auto st = call.context.services.files.lstat(call.state.vault_file());
  call.reply.resolve(st.ok() && st->kind == platform::FileKind::Regular);
}

void create_vault(CommandCall& call) {
  auto args = read_master_password_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  Result<vault::Vault, VaultError> created = err(VaultError::Io);
  {
    std::lock_guard one_at_a_time(call.context.create_vault_mutex);
    created = create_first_vault(call, args->masterPassword);
  }
  args->masterPassword.clear();
  if (!created.ok()) return call.reply.reject(app_error(created.error()));
  reply_with_vault(call.reply, *created);
}

void unlock(CommandCall& call) {
  auto args = read_master_password_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  AppContext& context = call.context;
  AppState& state = call.state;
  auto opened =
      vault::open_vault_with_password(context.services.files, state.data_dir(), args->masterPassword);
  args->masterPassword.clear();
  if (!opened.ok()) return call.reply.reject(app_error(opened.error()));

  // An unlock made before a lock records nothing and installs nothing; its
  // key is wiped at once.
  platform::Keychain& keychain = context.services.keychain;
  if (!call.arrival.unless_locked([&] {
        biometrics::record_password_unlock(keychain, context.services.wall_clock, context.biometric_failures,
                                           opened->vault.settings.biometricReauthDays);
      })) {
    vault::wipe_session_key(opened->session);
    return call.reject_locked();
  }
  // The key is kept for the keyring only once its session is installed: the
  // key of a file replaced meanwhile must not take the stored key's place.
  // Its copy lives in a wiping block of its own, dropped on every ending.
  VaultKeyBox key(opened->session.key());
  if (auto installed = install_session_for_file(state, context.storage(), std::move(opened->session),
                                                std::move(opened->file), call.arrival);
      !installed.ok()) {
    return call.reply.reject(app_error(installed.error()));
  }
  if (biometrics::biometric_unlock_enabled(keychain)) {
    // Keeps the stored key in step with the file; a failure changes nothing.
    (void)biometrics::store_vault_key(keychain, *key);
  }
  reply_with_vault(call.reply, opened->vault);
}

void lock(CommandCall& call) {
  lock_app_state(call.state);
  call.context.services.biometrics.end_open_prompts();  // returns at once; its unlock answers locked
  // Only after the state, holding no mutex: the clipboard's clear may wait
  // for the main thread (src/commands/locking.md).
  call.context.clipboard.clear_clipboard_now();
  call.reply.resolve(nullptr);
}

void save_vault(CommandCall& call) {
  auto args = read_save_vault_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  Result<bool, VaultError> saved = save_for_session(call, std::move(args->vault));
  // Answered once the mutex is released: a reply never waits under it.
  if (!saved.ok()) return call.reply.reject(app_error(saved.error()));
  call.reply.resolve(nlohmann::json{{"backupWarning", *saved}});
}

}  // namespace quillory::commands
