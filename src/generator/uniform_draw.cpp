/*
 * Draws a uniform value below n by reading four fresh random bytes per attempt and rejecting
 * values at or above rejection_bound(n).
 */
#include "generator/uniform_draw.h"

#include <sodium.h>

#include <array>
#include <cassert>

namespace quillory::generator {

Result<std::uint32_t, GeneratorError> draw(std::uint32_t n, platform::RandomSource& random) {
  assert(n >= 2);
  const std::uint32_t bound = rejection_bound(n);
  std::array<std::uint8_t, 4> bytes{};
  for (;;) {
    const bool filled = random.fill(bytes);
    const std::uint32_t v =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    sodium_memzero(bytes.data(), bytes.size());
    if (!filled) return err(GeneratorError::Randomness);
    // Example: n = 10 gives bound 4294967290, so the six values 4294967290..4294967295 are drawn
    // again.
    if (v < bound) return v % n;
  }
}

}  // namespace quillory::generator
