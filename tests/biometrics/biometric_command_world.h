// BiometricCommandWorld: the command layer's CommandWorld for the
// fingerprint-unlock commands, with the wall clock at kNow and the machine
// started a day before it, so a password unlock made now allows fingerprint
// unlock.
#pragma once

#include <cstdint>

#include "commands/command_world.h"

namespace quillory::commands::testing {

inline constexpr std::int64_t kNow = 1'718'000'000;
inline constexpr std::int64_t kBoot = kNow - 86'400;

struct BiometricCommandWorld : CommandWorld {
  explicit BiometricCommandWorld(platform::Keychain* other_keychain = nullptr)
      : CommandWorld(other_keychain) {
    wall_clock.set(kNow);
    boot_time.set(kBoot);
  }
};

}  // namespace quillory::commands::testing
