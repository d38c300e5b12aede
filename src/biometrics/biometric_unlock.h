// The rules of fingerprint unlock that the four commands are made of, over
// the keychain, the prompt, the clocks, the boot time and the process's
// failure count. The commands add the session and the vault file around
// them (commands/biometric_commands.h).
//
// release_vault_key decides whether the fingerprint may stand in for the
// master password, and if so hands out the stored key. Its tests run in this
// order and the first that fails answers:
//   1. fingerprint unlock is enabled (the store-mode item can be read),
//      else NotEnabled;
//   2. fewer than three failures in a row, else LockedOut, before any prompt
//      or key read;
//   3. the boot-time rule (unlock_rules.h), else RequiresPasswordAfterRestart;
//   4. the period rule, else RequiresPassword;
//   5. in the legacy store mode, the program's own prompt must succeed;
//   6. the key read: in the biometry mode from the protected store, and when
//      that fails for any reason once more from the login keychain, whose
//      outcome alone counts; in the legacy mode from the login keychain. A
//      read refused as not allowed, failed authentication or cancelled is
//      Cancelled; any other failure, or data that is not 32 bytes, LoadFailed.
// A failure of step 5 or 6 is counted: the first two in a row answer their
// own error, the third (and any beyond it) LockedOut. A prompt that a lock
// ended, or kept from opening, answers Locked and is not counted: it is the
// program's doing, not a failed attempt of the user's; every other failure
// counts, whatever else a lock did meanwhile. A 32-byte key resets the
// count. A fingerprint unlock never records a password unlock, so the
// period keeps running from the last one.
//
// enable_biometric_unlock is enabling after its session check.
// Availability, then the prompt (none once `lock_came`; its failure is the
// answer and is not counted), then the session's key is asked for (Locked
// when the session ended meanwhile: nothing is stored), then the key is
// stored in the store mode decided afresh (StoreFailed), the password-unlock
// time and the period are written, and the count is reset. The key is asked
// for only after the prompt, so no copy of it waits through the prompt.
//
// disable_biometric_unlock removes all four items and resets the count; it
// cannot fail.
//
// Every copy of the key made here is wiped when it is dropped.
#pragma once

#include <cstdint>
#include <functional>

#include "biometrics/biometric_error.h"
#include "biometrics/biometric_failure_count.h"
#include "biometrics/keychain_items.h"
#include "platform/awake_clock.h"
#include "platform/biometric_authenticator.h"
#include "platform/boot_time.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "platform/wall_clock.h"

namespace quillory::biometrics {

// Failures in a row from which unlocking refuses at once, until a password
// unlock, enabling or disabling resets the count.
inline constexpr std::uint8_t kLockOutFailures = 3;

// The services the rules work through, all borrowed.
struct BiometricServices {
  platform::Keychain& keychain;
  platform::BiometricAuthenticator& authenticator;
  platform::AwakeClock& awake_clock;
  const platform::WallClock& wall_clock;
  const platform::BootTime& boot_time;
  BiometricFailureCount& failures;
  // True once a lock has come since the attempt's call arrived: the prompt
  // then does not open (the authenticator asks it under the lock of its
  // open prompts, so a lock is either seen there or ends the prompt it finds
  // open; src/commands/arrival_guard.h). Empty: every prompt opens.
  platform::BiometricAuthenticator::Cancelled lock_came = nullptr;
};

// The released key comes in a heap block of its own, read into it from the
// keychain's answer, so a session can take it over without another copy.
[[nodiscard]] Result<VaultKeyBox, BiometricError> release_vault_key(const BiometricServices& services);

// The session's key, once the prompt has succeeded, in a block of its own;
// Locked when there is no session any more.
using SessionKeySource = std::function<Result<VaultKeyBox, BiometricError>()>;

// `reauth_days` is stored as given (reauth_days_to_store makes it).
[[nodiscard]] Result<StoreMode, BiometricError> enable_biometric_unlock(const BiometricServices& services,
                                                                        const SessionKeySource& session_key,
                                                                        std::uint16_t reauth_days);

void disable_biometric_unlock(platform::Keychain& keychain, BiometricFailureCount& failures);

// Turning fingerprint unlock off at the user's request: first unlocks the
// keyring that holds the items (which may ask the user for its password),
// then removes all four, resets the count, and looks whether any of them is
// still there (reads never ask). Cancelled when the user declined to unlock
// the keyring and items stay; RemoveFailed when items stay for another
// reason. Never a success while an item remains.
[[nodiscard]] Result<void, BiometricError> turn_off_biometric_unlock(platform::Keychain& keychain,
                                                                     BiometricFailureCount& failures);

}  // namespace quillory::biometrics
