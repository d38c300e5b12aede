// SystemRandom: getentropy(), asked for at most 256 bytes at a time.
#pragma once

#include "platform/random_source.h"

namespace quillory::platform::linux_backend {

class SystemRandom final : public RandomSource {
 public:
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) noexcept override;
};

}  // namespace quillory::platform::linux_backend
