// The four keychain items behind fingerprint unlock, their byte formats, and
// the operations the commands build on.
//
//   account                 data                                    label
//   "vault-key"             the 32-byte vault key                   "Quillory Unlock Key"
//   "store-mode"            "biometry" or "legacy" (ASCII)          "Quillory"
//   "last-password-unlock"  whole seconds since 1970, int64 BE      "Quillory"
//   "reauth-days"           re-authentication days, uint16 BE       "Quillory"
//
// Only the vault key may live in the protected store (biometry mode); the
// other three always live in the login keychain. Fingerprint unlock counts as
// enabled exactly when the store-mode item can be read, whatever it holds.
// Every writer deletes the item first, so a write normally creates a fresh
// item with the current label and access control. Readers are lenient: an
// item of the wrong size reads as missing (or as the default), never as an
// error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "biometrics/biometric_failure_count.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "platform/wall_clock.h"

namespace quillory::biometrics {

namespace account {
inline constexpr std::string_view kVaultKey = "vault-key";
inline constexpr std::string_view kStoreMode = "store-mode";
inline constexpr std::string_view kLastPasswordUnlock = "last-password-unlock";
inline constexpr std::string_view kReauthDays = "reauth-days";
}  // namespace account

// Every item, in the order in which turning fingerprint unlock off deletes them.
inline constexpr std::array<std::string_view, 4> kAllAccounts = {
    account::kVaultKey, account::kStoreMode, account::kLastPasswordUnlock, account::kReauthDays};

inline constexpr std::string_view kVaultKeyLabel = "Quillory Unlock Key";
inline constexpr std::string_view kItemLabel = "Quillory";
inline constexpr std::string_view kBiometryModeData = "biometry";
inline constexpr std::string_view kLegacyModeData = "legacy";

inline constexpr std::uint16_t kDefaultReauthDays = 14;  // no item, or one of the wrong size
inline constexpr std::uint16_t kMinReauthDays = 1;
inline constexpr std::uint16_t kMaxReauthDays = 90;

// Where and how the vault key is stored.
enum class StoreMode : std::uint8_t {
  BiometryAccessControl,  // protected store, readable only after a fingerprint check
  LegacyLoginKeychain,    // login keychain; the program prompts itself
};

constexpr std::string_view store_mode_name(StoreMode mode) {
  return mode == StoreMode::BiometryAccessControl ? "biometryAccessControl" : "legacyLoginKeychain";
}

// Stores the vault key, choosing the store mode afresh: the biometry mode
// when an access control can be made and the protected store takes the key,
// else the legacy mode. A failure carries the status of the write that failed;
// a failure after the protected key was written leaves that item without a
// store-mode item, which reads as fingerprint unlock off.
[[nodiscard]] Result<StoreMode, platform::KeychainStatus> store_vault_key(platform::Keychain& keychain,
                                                                          const VaultKey& key);

// After every master-password unlock and vault creation: records the time
// and the period, and resets the failure count. Write failures are ignored.
void record_password_unlock(platform::Keychain& keychain, const platform::WallClock& clock,
                            BiometricFailureCount& failures, std::uint16_t days);

// The two halves of record_password_unlock, for the commands that rewrite
// one item alone (enabling fingerprint unlock, every save). Each deletes the
// item first; write failures are ignored. Days are stored as given: readers
// clamp.
void write_last_password_unlock(platform::Keychain& keychain, const platform::WallClock& clock);
void write_reauth_days(platform::Keychain& keychain, std::uint16_t days);

// The wall clock in whole seconds since the epoch (fractions dropped); 0 when
// the clock reads before 1970.
[[nodiscard]] std::int64_t unix_seconds_or_zero(const platform::WallClock& clock);

// The recorded last password unlock; nullopt when the item cannot be read or
// is not exactly 8 bytes.
[[nodiscard]] std::optional<std::int64_t> read_last_password_unlock(platform::Keychain& keychain);

// The re-authentication period, always 1 to 90: 14 when the item cannot be
// read or is not exactly 2 bytes, 1 for a stored 0, 90 for 90 and above.
[[nodiscard]] std::uint16_t read_reauth_days(platform::Keychain& keychain);

// True unless the store-mode item holds exactly "biometry" (also when it
// cannot be read).
[[nodiscard]] bool is_legacy_store_mode(platform::Keychain& keychain);

// Fingerprint unlock is enabled: the store-mode item can be read.
[[nodiscard]] bool biometric_unlock_enabled(platform::Keychain& keychain);

}  // namespace quillory::biometrics
