// RandomSource: the operating system's random bytes.
//
// fill() reports a refusal instead of aborting, so callers can answer their
// own "randomness" error. On failure the caller wipes whatever was written.
#pragma once

#include <cstdint>
#include <span>

namespace quillory::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills all of `out`; false when the source refused any part of it.
  [[nodiscard]] virtual bool fill(std::span<std::uint8_t> out) noexcept = 0;
};

}  // namespace quillory::platform
