// Whole milliseconds since the Unix epoch, the fraction dropped; nullopt for
// a clock set before the epoch (or absurdly far after it).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/wall_clock.h"

namespace quillory::vault {

[[nodiscard]] constexpr std::optional<std::uint64_t> epoch_millis(const platform::WallTime& t) noexcept {
  if (t.seconds < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(t.seconds);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000 - 1) return std::nullopt;
  return seconds * 1000 + t.nanoseconds / 1'000'000;
}

}  // namespace quillory::vault
