// Bytes as lower-case hexadecimal text, two digits a byte: for names and
// keys made from random bytes. Not for secrets (the text is a std::string).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillory::platform {

[[nodiscard]] inline std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xf]);
  }
  return text;
}

}  // namespace quillory::platform
