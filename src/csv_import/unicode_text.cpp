#include "csv_import/unicode_text.h"

#include <cstdint>
#include <cstring>

namespace quillory::csv_import {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::uint8_t byte_at(std::string_view text, std::size_t i) noexcept {
  return static_cast<std::uint8_t>(text[i]);
}

bool is_continuation(std::uint8_t b) noexcept {
  return (b & 0xC0U) == 0x80U;
}

// Decodes the character that starts at `i` into `c` and `length`. Bytes
// that do not form a well-formed character give false with `length` 1 and
// `c` U+FFFD, which is not white space, so trimming stops there.
bool decode_at(std::string_view text, std::size_t i, char32_t& c, std::size_t& length) noexcept {
  const std::uint8_t b0 = byte_at(text, i);
  length = 1;
  c = U'\uFFFD';
  if (b0 < 0x80U) {
    c = b0;
    return true;
  }
  std::size_t need = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((b0 & 0xE0U) == 0xC0U) {
    need = 1;
    value = b0 & 0x1FU;
    least = 0x80;
  } else if ((b0 & 0xF0U) == 0xE0U) {
    need = 2;
    value = b0 & 0x0FU;
    least = 0x800;
  } else if ((b0 & 0xF8U) == 0xF0U) {
    need = 3;
    value = b0 & 0x07U;
    least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i <= need) return false;
  for (std::size_t k = 1; k <= need; ++k) {
    const std::uint8_t b = byte_at(text, i + k);
    if (!is_continuation(b)) return false;
    value = (value << 6U) | (b & 0x3FU);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  c = value;
  length = need + 1;
  return true;
}

char32_t char_at(std::string_view text, std::size_t i, std::size_t& length) noexcept {
  char32_t c = 0;
  (void)decode_at(text, i, c, length);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // ASCII runs are the bulk of an export: skip them eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    if (byte_at(bytes, i) < 0x80U) {
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t length = 0;
    if (!decode_at(bytes, i, c, length)) return false;
    i += length;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_white_space(char_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(byte_at(text, start))) --start;
    std::size_t length = 0;
    const char32_t c = char_at(text, start, length);
    if (start + length != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view truncate_chars(std::string_view text, std::size_t limit) noexcept {
  // A text of at most `limit` bytes has at most `limit` characters.
  if (text.size() <= limit) return text;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(byte_at(text, i))) continue;
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

bool starts_with_bom(std::string_view text) noexcept {
  return text.starts_with(kBom);
}

std::string_view strip_bom(std::string_view text) noexcept {
  return starts_with_bom(text) ? text.substr(kBom.size()) : text;
}

}  // namespace quillory::csv_import
