// The time rules of fingerprint unlock, as pure functions of the readings.
//
// Times are whole seconds since the Unix epoch, compared as signed 64-bit
// numbers. The recorded time is the last master-password unlock (also vault
// creation and enabling); nullopt when its item is missing or not 8 bytes.
//
//   boot-time rule   a password unlock has been recorded since the machine
//                    last started: the boot time is known and strictly
//                    smaller than the recorded time
//   period rule      the re-authentication period has run out: nothing is
//                    recorded, or now minus the recorded time (saturating)
//                    is at least days x 86400; a recorded time later than
//                    now never runs out
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "biometrics/keychain_items.h"

namespace quillory::biometrics {

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// `now - since`, held at the signed 64-bit limits instead of overflowing.
[[nodiscard]] constexpr std::int64_t saturating_elapsed(std::int64_t now, std::int64_t since) noexcept {
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, since, &elapsed)) {
    return now > since ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return elapsed;
}

[[nodiscard]] constexpr bool allowed_after_boot(std::optional<std::int64_t> recorded,
                                                std::optional<std::int64_t> boot_seconds) noexcept {
  return recorded && boot_seconds && *boot_seconds < *recorded;
}

// `days` as read_reauth_days gives it (1 to 90).
[[nodiscard]] constexpr bool reauth_required(std::optional<std::int64_t> recorded, std::int64_t now,
                                             std::uint16_t days) noexcept {
  if (!recorded) return true;
  return saturating_elapsed(now, *recorded) >= static_cast<std::int64_t>(days) * kSecondsPerDay;
}

// The period that enabling stores: 14 when none is asked for, 1 for 0, at
// most 90.
[[nodiscard]] constexpr std::uint16_t reauth_days_to_store(std::optional<std::uint16_t> requested) noexcept {
  if (!requested) return kDefaultReauthDays;
  if (*requested < kMinReauthDays) return kMinReauthDays;
  return *requested < kMaxReauthDays ? *requested : kMaxReauthDays;
}

}  // namespace quillory::biometrics
