// Unbiased random draws for the password generator.
//
// draw(n) gives a uniform value in [0, n) from 4 fresh bytes of the random
// source per attempt, read little-endian. Values at or above
// rejection_bound(n) are drawn again, so every residue is equally likely.
// A refused read ends the draw with GeneratorError::Randomness; nothing is
// retried, buffered or reused.
#pragma once

#include <cstdint>

#include "generator/generator_error.h"
#include "platform/random_source.h"
#include "platform/result.h"

namespace quillory::generator {

// 0xFFFFFFFF − (0xFFFFFFFF mod n): a whole multiple of n, so [0, bound) holds
// every residue equally often. It rejects between 1 and n of the 2^32 values
// (only 0xFFFFFFFF when n divides 0xFFFFFFFF, e.g. 3 or 85).
[[nodiscard]] constexpr std::uint32_t rejection_bound(std::uint32_t n) noexcept {
  return 0xFFFF'FFFFu - (0xFFFF'FFFFu % n);
}

// Requires 2 <= n.
[[nodiscard]] Result<std::uint32_t, GeneratorError> draw(std::uint32_t n, platform::RandomSource& random);

}  // namespace quillory::generator
