// BiometricsStatus: what the lock screen and the settings may offer, the
// reply of biometrics_status. Computed afresh on every call; never fails.
//
//   available         the availability test answers yes
//   enabled           the store-mode item can be read
//   allowedAfterBoot  the boot-time rule holds (unlock_rules.h)
//   reauthRequired    the period rule says the period has run out (also
//                     when no password unlock is recorded)
//   lockedOut         three or more failures in a row
//   storeMode         where the key is kept; null when not enabled
//
// Its JSON is an object with these members in this order; a StoreMode is
// written as "biometryAccessControl" or "legacyLoginKeychain".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "biometrics/biometric_unlock.h"
#include "biometrics/keychain_items.h"

namespace quillory::biometrics {

struct BiometricsStatus {
  bool available = false;
  bool enabled = false;
  bool allowedAfterBoot = false;
  bool reauthRequired = true;
  bool lockedOut = false;
  std::optional<StoreMode> storeMode;

  friend bool operator==(const BiometricsStatus&, const BiometricsStatus&) = default;
};

// The work in this order: the availability test, the store-mode read, the
// password-unlock record, the period, the failure count, the boot time, the
// wall clock (only when a password unlock is recorded), the store mode.
[[nodiscard]] BiometricsStatus read_biometrics_status(const BiometricServices& services);

[[nodiscard]] nlohmann::json store_mode_json(StoreMode mode);
// The compact JSON text, members in their fixed order.
[[nodiscard]] std::string biometrics_status_json(const BiometricsStatus& status);

}  // namespace quillory::biometrics
