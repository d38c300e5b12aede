#include "commands/biometric_commands.h"

#include <utility>

#include "biometrics/biometric_error.h"
#include "biometrics/biometric_unlock.h"
#include "biometrics/biometrics_status.h"
#include "biometrics/unlock_rules.h"
#include "commands/app_error.h"
#include "commands/command_args.h"
#include "commands/session_install.h"
#include "commands/session_write.h"
#include "vault/header.h"
#include "vault/open_vault.h"
#include "vault/vault_json.h"

namespace quillory::commands {

using biometrics::BiometricError;

namespace {

biometrics::BiometricServices biometric_services(AppContext& context) {
  const AppServices& services = context.services;
  return {
      .keychain = services.keychain,
      .authenticator = services.biometrics,
      .awake_clock = services.awake_clock,
      .wall_clock = services.wall_clock,
      .boot_time = services.boot_time,
      .failures = context.biometric_failures,
  };
}

// The vault file opened with a released key, as a new session with the
// file's salt and cost that takes over the key's block. Which step failed is
// never told: the caller answers every failure alike.
Result<vault::OpenedVault, vault::VaultError> open_vault_with_key(platform::FileSys& files,
                                                                  const std::filesystem::path& data_dir,
                                                                  VaultKeyBox key) {
  auto read = vault::read_vault_file(files, data_dir);
  if (!read.ok()) return err(read.error());
  if (auto tightened = vault::tighten_permissions(files, data_dir); !tightened.ok()) {
    return err(tightened.error());
  }
  auto header = vault::parse_vault_header(*read);
  if (!header.ok()) return err(header.error());
  auto opened = vault::decrypt_vault(*key, *header);
  if (!opened.ok()) return err(opened.error());
  vault::OpenedVault result{vault::SessionKey(std::move(key), header->salt, header->params, true),
                            std::move(opened).value(), vault::VaultFileIdentity{std::move(read).value()}};
  vault::drop_decoded_header(*header);
  return result;
}

}  // namespace

void unlock_with_biometrics(CommandCall& call) {
  AppContext& context = call.context;
  AppState& state = call.state;
  // An unlock made before a lock opens no prompt and installs nothing.
  biometrics::BiometricServices services = biometric_services(context);
  services.lock_came = call.arrival.cancelled();
  auto key = biometrics::release_vault_key(services);
  // A prompt that a lock ended, or kept from opening, answers Locked.
  if (!key.ok()) return call.reply.reject(app_error(key.error()));

  // After a lock the released key opens nothing: it is wiped with `key`.
  auto opened = call.arrival.unless_locked(
      [&] { return open_vault_with_key(context.services.files, state.data_dir(), std::move(key).value()); });
  if (!opened) return call.reject_locked();
  if (!opened->ok()) return call.reply.reject(app_error(BiometricError::Failed));

  vault::OpenedVault& unlocked = **opened;
  if (auto installed = install_session_for_file(state, context.storage(), std::move(unlocked.session),
                                                std::move(unlocked.file), call.arrival);
      !installed.ok()) {
    // Every other failure is told as any failed fingerprint unlock.
    if (installed.error() == vault::VaultError::Locked) return call.reject_locked();
    return call.reply.reject(app_error(BiometricError::Failed));
  }
  SecureBytes text = vault::serialize_vault(unlocked.vault);
  call.reply.resolve_json_text(as_text(text));
}

void enable_biometrics(CommandCall& call) {
  auto args = read_enable_biometrics_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  const std::uint16_t days = biometrics::reauth_days_to_store(args->reauthDays);

  AppState& state = call.state;
  auto write = session_at_arrival(state, call.arrival);
  if (!write.ok()) return call.reject_locked();
  // The prompt runs without any mutex (a lock meanwhile does not wait for
  // it, and ends it); the key is copied only once it has succeeded, and only
  // from the session it began with.
  const biometrics::SessionKeySource session_key = [&state, &write]() -> Result<VaultKeyBox, BiometricError> {
    auto key = copy_session_key(state, *write);
    if (!key.ok()) return err(BiometricError::Locked);
    return std::move(key).value();
  };
  biometrics::BiometricServices services = biometric_services(call.context);
  services.lock_came = write->cancelled();
  auto enabled = biometrics::enable_biometric_unlock(services, session_key, days);
  if (!enabled.ok()) return call.reply.reject(app_error(enabled.error()));
  call.reply.resolve(biometrics::store_mode_json(*enabled));
}

void disable_biometrics(CommandCall& call) {
  auto off =
      biometrics::turn_off_biometric_unlock(call.context.services.keychain, call.context.biometric_failures);
  if (!off.ok()) return call.reply.reject(app_error(off.error()));
  call.reply.resolve(nullptr);
}

void biometrics_status(CommandCall& call) {
  const biometrics::BiometricsStatus status =
      biometrics::read_biometrics_status(biometric_services(call.context));
  call.reply.resolve_json_text(biometrics::biometrics_status_json(status));
}

}  // namespace quillory::commands
