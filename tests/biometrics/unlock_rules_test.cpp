/*
 * Table tests for the unlock rules. They check whether a recorded password unlock is later than
 * the machine's boot time and whether the reauthentication period has run out. They also cover a
 * subtraction that saturates at the int64 limits and how a requested period is stored as a day
 * count.
 */
#include "biometrics/unlock_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillory::biometrics {
namespace {

// The extremes push saturating_elapsed and reauth_required to where a plain subtraction would
// overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct BootCase {
  std::optional<std::int64_t> recorded;
  std::optional<std::int64_t> boot;
  bool allowed;
};

// An equal time is refused, so the unlock must be strictly later than the boot; a missing value on
// either side also refuses.
TEST(BootTimeRule, OnlyAPasswordUnlockAfterTheMachineStartedCounts) {
  const BootCase cases[] = {
      {1'700'000'000, 1'700'000'001, false},  // recorded before the boot
      {1'700'000'000, 1'700'000'000, false},  // in the same second
      {1'700'000'001, 1'700'000'000, true},   // after it
      {1'700'000'001, std::nullopt, false},   // boot time unreadable
      {std::nullopt, 1'700'000'000, false},   // nothing recorded
      {0, -1, true},                          // a clock before 1970 still compares as numbers
  };
  for (const BootCase& c : cases) {
    EXPECT_EQ(allowed_after_boot(c.recorded, c.boot), c.allowed)
        << "recorded " << c.recorded.value_or(-999) << ", boot " << c.boot.value_or(-999);
  }
}

struct PeriodCase {
  std::optional<std::int64_t> recorded;
  std::int64_t now;
  std::uint16_t days;
  bool required;
};

// The period is days times 86'400 seconds: for 14 days that is 1'209'600 s, so an elapsed
// 1'209'599 s still passes and 1'209'600 requires the password.
TEST(ReauthenticationRule, ThePeriodRunsOutExactlyAtItsLength) {
  constexpr std::int64_t t = 1'700'000'000;
  // kMin to kMax saturates to kMax, beyond any period; kMax to kMin saturates to kMin, a negative
  // elapsed that never runs out.
  const PeriodCase cases[] = {
      {t, t + 14 * 86'400, 14, true},       // exactly the period
      {t, t + 14 * 86'400 - 1, 14, false},  // one second less
      {t, t + 86'400, 1, true},
      {t, t + 86'399, 1, false},
      {t, t + 90 * 86'400 - 1, 90, false},
      {t, t, 1, false},
      {t + 1'000'000, t, 1, false},  // recorded later than now: never runs out
      {std::nullopt, t, 90, true},   // nothing recorded
      {kMin, kMax, 90, true},        // saturates instead of overflowing
      {kMax, kMin, 1, false},
  };
  for (const PeriodCase& c : cases) {
    EXPECT_EQ(reauth_required(c.recorded, c.now, c.days), c.required)
        << "recorded " << c.recorded.value_or(-1) << ", now " << c.now << ", days " << c.days;
  }
}

// Gives the first value minus the second, clamped to the int64 range: 10 - 3 is 7, while kMax -
// (-1) stays kMax instead of wrapping.
TEST(SaturatingElapsed, HoldsAtTheLimits) {
  EXPECT_EQ(saturating_elapsed(10, 3), 7);
  EXPECT_EQ(saturating_elapsed(3, 10), -7);
  EXPECT_EQ(saturating_elapsed(kMax, -1), kMax);
  EXPECT_EQ(saturating_elapsed(kMin, 1), kMin);
  EXPECT_EQ(saturating_elapsed(kMax, kMin), kMax);
  EXPECT_EQ(saturating_elapsed(kMin, kMax), kMin);
}

// No value gives the default of 14, values below 1 become 1, and values above 90 become 90.
TEST(ReauthDaysToStore, AbsentIs14ZeroIs1AndAtMost90) {
  EXPECT_EQ(reauth_days_to_store(std::nullopt), 14);
  EXPECT_EQ(reauth_days_to_store(0), 1);
  EXPECT_EQ(reauth_days_to_store(1), 1);
  EXPECT_EQ(reauth_days_to_store(30), 30);
  EXPECT_EQ(reauth_days_to_store(89), 89);
  EXPECT_EQ(reauth_days_to_store(90), 90);
  EXPECT_EQ(reauth_days_to_store(365), 90);
  EXPECT_EQ(reauth_days_to_store(65535), 90);
}

}  // namespace
}  // namespace quillory::biometrics
