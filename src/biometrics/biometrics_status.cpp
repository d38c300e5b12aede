/*
 * Gathers the fingerprint-unlock state from the authenticator, the keychain items, the failure
 * counter and the clocks into one BiometricsStatus, and writes it out as compact JSON. When unlock
 * is enabled, the store-mode item is read twice: once to see whether it can be read, and once to
 * tell which mode it holds.
 */
#include "biometrics/biometrics_status.h"

#include "biometrics/touch_id_prompt.h"
#include "biometrics/unlock_rules.h"

namespace quillory::biometrics {

BiometricsStatus read_biometrics_status(const BiometricServices& services) {
  platform::Keychain& keychain = services.keychain;
  BiometricsStatus status;
  status.available = touch_id_available(services.authenticator);
  status.enabled = biometric_unlock_enabled(keychain);
  const std::optional<std::int64_t> recorded = read_last_password_unlock(keychain);
  const std::uint16_t days = read_reauth_days(keychain);
  // The failure counter is shared with the unlock commands and is only loaded here, never changed.
  status.lockedOut = services.failures.load() >= kLockOutFailures;
  status.allowedAfterBoot = allowed_after_boot(recorded, services.boot_time.boot_seconds());
  // With no recorded unlock, the answer is true without reading the wall clock.
  status.reauthRequired =
      recorded ? reauth_required(recorded, unix_seconds_or_zero(services.wall_clock), days) : true;
  // When unlock is disabled, storeMode stays empty, and the JSON writes it as null.
  if (status.enabled) {
    status.storeMode =
        is_legacy_store_mode(keychain) ? StoreMode::LegacyLoginKeychain : StoreMode::BiometryAccessControl;
  }
  return status;
}

nlohmann::json store_mode_json(StoreMode mode) {
  return std::string(store_mode_name(mode));
}

std::string biometrics_status_json(const BiometricsStatus& status) {
  // ordered_json keeps the members in insertion order.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["available"] = status.available;
  object["enabled"] = status.enabled;
  object["allowedAfterBoot"] = status.allowedAfterBoot;
  object["reauthRequired"] = status.reauthRequired;
  object["lockedOut"] = status.lockedOut;
  // These are the same names store_mode_json gives, built directly as ordered_json so the member
  // order holds.
  object["storeMode"] = status.storeMode
                            ? nlohmann::ordered_json(std::string(store_mode_name(*status.storeMode)))
                            : nlohmann::ordered_json(nullptr);
  return object.dump();
}

}  // namespace quillory::biometrics
