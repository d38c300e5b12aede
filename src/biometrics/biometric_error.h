// BiometricError: every refusal of the fingerprint-unlock commands, each
// with its fixed camelCase code and English message.
//
// The values keep their table order: a prompt result travels between
// threads as the value's index. Two values share the code
// "biometricsRequiresPassword" and differ only in the message: the page
// tells failures apart by the code, the message says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::biometrics {

enum class BiometricError : std::uint8_t {
  Unavailable,                   // 0
  NotEnabled,                    // 1
  RequiresPasswordAfterRestart,  // 2: no password unlock since the machine started
  RequiresPassword,              // 3: the re-authentication period is over
  LockedOut,                     // 4
  Cancelled,                     // 5
  Failed,                        // 6
  StoreFailed,                   // 7
  LoadFailed,                    // 8
  Locked,                        // 9
  RemoveFailed,                  // 10: turning fingerprint unlock off left an item behind
};

inline constexpr ErrorRow<BiometricError> kBiometricErrors[] = {
    {BiometricError::Unavailable, "Unavailable", "biometricsUnavailable", "Touch ID is not available"},
    {BiometricError::NotEnabled, "NotEnabled", "biometricsNotEnabled", "Touch ID is not enabled"},
    {BiometricError::RequiresPasswordAfterRestart, "RequiresPasswordAfterRestart",
     "biometricsRequiresPassword", "unlock with the master password after restarting the computer"},
    {BiometricError::RequiresPassword, "RequiresPassword", "biometricsRequiresPassword",
     "unlock with the master password"},
    {BiometricError::LockedOut, "LockedOut", "biometricsLockedOut",
     "too many Touch ID attempts; use the master password"},
    {BiometricError::Cancelled, "Cancelled", "biometricsCancelled", "Touch ID was cancelled"},
    {BiometricError::Failed, "Failed", "biometricsFailed", "Touch ID failed"},
    {BiometricError::StoreFailed, "StoreFailed", "biometricsStoreFailed", "could not store the unlock key"},
    {BiometricError::LoadFailed, "LoadFailed", "biometricsLoadFailed", "could not read the unlock key"},
    {BiometricError::Locked, "Locked", "locked", "vault is locked"},
    {BiometricError::RemoveFailed, "RemoveFailed", "biometricsRemoveFailed",
     "could not remove the unlock key"},
};

inline constexpr std::size_t kBiometricErrorCount = std::size(kBiometricErrors);
static_assert(kBiometricErrorCount == 11 && rows_in_value_order(kBiometricErrors),
              "one row per value, in index order");

constexpr std::uint8_t biometric_error_index(BiometricError e) {
  return static_cast<std::uint8_t>(e);
}
constexpr std::string_view error_code(BiometricError e) {
  return error_row(kBiometricErrors, e).code;
}
constexpr std::string_view error_message(BiometricError e) {
  return error_row(kBiometricErrors, e).message;
}
constexpr std::string_view biometric_error_debug(BiometricError e) {
  return error_row(kBiometricErrors, e).name;
}

}  // namespace quillory::biometrics
