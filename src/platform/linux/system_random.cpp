/*
 * Fills a buffer from getentropy in chunks of at most 256 bytes, stopping at the first refusal.
 */
#include "platform/linux/system_random.h"

#include <unistd.h>

#include <algorithm>

namespace quillory::platform::linux_backend {

bool SystemRandom::fill(std::span<std::uint8_t> out) noexcept {
  constexpr std::size_t kMaxRequest = 256;  // getentropy refuses larger requests
  while (!out.empty()) {
    const std::size_t n = std::min(out.size(), kMaxRequest);
    // A refusal leaves earlier chunks written; the caller wipes them.
    if (getentropy(out.data(), n) != 0) return false;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace quillory::platform::linux_backend
