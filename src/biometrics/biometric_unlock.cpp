#include "biometrics/biometric_unlock.h"

#include <algorithm>
#include <optional>

#include "biometrics/keychain_query.h"
#include "biometrics/touch_id_prompt.h"
#include "biometrics/unlock_rules.h"

namespace quillory::biometrics {

namespace status = platform::keychain_status;
using platform::KeychainStatus;

namespace {

// Counts one failure. The first two in a row answer their own error; from
// the third on (by the count as it stood before this one) LockedOut.
BiometricError counted_failure(BiometricFailureCount& failures, BiometricError error) {
  const std::uint8_t before = failures.add_failure();
  return before + 1 < kLockOutFailures ? error : BiometricError::LockedOut;
}

// A failed key read: what the user did (or the keychain refused without
// asking) reads as cancelled, everything else as a failed load.
BiometricError key_read_failure(KeychainStatus failed) {
  switch (failed) {
    case status::kInteractionNotAllowed:
    case status::kAuthFailed:
    case status::kUserCanceled:
      return BiometricError::Cancelled;
    default:
      return BiometricError::LoadFailed;
  }
}

// Step 6: the key's bytes, or the status of the read that counts.
Result<SecureBytes, KeychainStatus> read_stored_key(platform::Keychain& keychain) {
  if (!is_legacy_store_mode(keychain)) {
    auto protected_key = read_keychain_item(keychain, protected_query(account::kVaultKey));
    if (protected_key.ok()) return protected_key;
    // The protected read failed (cancelled sheet, no such store, item moved):
    // the login keychain may still hold the key, and its read decides.
  }
  return read_keychain_item(keychain, plain_query(account::kVaultKey));
}

}  // namespace

Result<VaultKeyBox, BiometricError> release_vault_key(const BiometricServices& services) {
  platform::Keychain& keychain = services.keychain;
  // Only a prompt that a lock ended answers Locked; that one is not counted.
  auto failed = [&services](BiometricError error) {
    if (error == BiometricError::Locked) return error;
    return counted_failure(services.failures, error);
  };

  if (!biometric_unlock_enabled(keychain)) return err(BiometricError::NotEnabled);
  if (services.failures.load() >= kLockOutFailures) return err(BiometricError::LockedOut);

  const std::optional<std::int64_t> recorded = read_last_password_unlock(keychain);
  if (!allowed_after_boot(recorded, services.boot_time.boot_seconds())) {
    return err(BiometricError::RequiresPasswordAfterRestart);
  }
  const std::uint16_t days = read_reauth_days(keychain);
  if (reauth_required(recorded, unix_seconds_or_zero(services.wall_clock), days)) {
    return err(BiometricError::RequiresPassword);
  }

  if (is_legacy_store_mode(keychain)) {
    // The key lies without an access control: the program asks itself.
    const TouchIdResult prompt =
        prompt_touch_id(services.authenticator, services.awake_clock, services.lock_came);
    if (!prompt.ok()) return err(failed(prompt.error()));
  }

  Result<SecureBytes, KeychainStatus> stored = read_stored_key(keychain);
  if (!stored.ok()) return err(failed(key_read_failure(stored.error())));
  if (stored->size() != VaultKey::size()) {
    return err(failed(BiometricError::LoadFailed));
  }
  VaultKeyBox key;
  std::copy(stored->begin(), stored->end(), key->data());
  wipe(*stored);
  services.failures.reset();
  return key;
}

Result<StoreMode, BiometricError> enable_biometric_unlock(const BiometricServices& services,
                                                          const SessionKeySource& session_key,
                                                          std::uint16_t reauth_days) {
  if (!touch_id_available(services.authenticator)) return err(BiometricError::Unavailable);
  const TouchIdResult prompt =
      prompt_touch_id(services.authenticator, services.awake_clock, services.lock_came);
  if (!prompt.ok()) return err(prompt.error());

  Result<VaultKeyBox, BiometricError> key = session_key();
  if (!key.ok()) return err(key.error());
  auto mode = store_vault_key(services.keychain, **key);
  key->wipe();
  if (!mode.ok()) return err(BiometricError::StoreFailed);
  write_last_password_unlock(services.keychain, services.wall_clock);
  write_reauth_days(services.keychain, reauth_days);
  services.failures.reset();
  return *mode;
}

void disable_biometric_unlock(platform::Keychain& keychain, BiometricFailureCount& failures) {
  for (std::string_view account : kAllAccounts) delete_keychain_item(keychain, account);
  failures.reset();
}

Result<void, BiometricError> turn_off_biometric_unlock(platform::Keychain& keychain,
                                                       BiometricFailureCount& failures) {
  // One request to the user at most: after a refusal the other items'
  // keyring is not asked about again.
  platform::KeychainStatus unlocked = platform::keychain_status::kSuccess;
  for (std::string_view account : kAllAccounts) {
    unlocked = keychain.unlock_for_change(plain_query(account));
    if (unlocked != platform::keychain_status::kSuccess) break;
  }
  disable_biometric_unlock(keychain, failures);

  // An item that can be read, or that exists but is locked, is still there.
  const bool remains = std::any_of(kAllAccounts.begin(), kAllAccounts.end(), [&](std::string_view account) {
    auto read = read_keychain_item(keychain, plain_query(account));
    return read.ok() || read.error() == platform::keychain_status::kAuthFailed ||
           read.error() == platform::keychain_status::kInteractionNotAllowed;
  });
  if (!remains) return {};
  if (unlocked == platform::keychain_status::kUserCanceled) return err(BiometricError::Cancelled);
  return err(BiometricError::RemoveFailed);
}

}  // namespace quillory::biometrics
