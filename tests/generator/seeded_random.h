// SeededRandom: a reproducible stream of well-mixed bytes for tests that need
// many passwords (property checks), where scripting every byte is
// impractical.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "platform/random_source.h"

namespace quillory::generator {

class SeededRandom final : public platform::RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) noexcept override {
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_() & 0xFF);
    return true;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace quillory::generator
