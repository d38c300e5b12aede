#include "vault/base64.h"

#include <array>

namespace quillory::vault {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for an alphabet character, kInvalid for every other byte ("="
// included: padding is handled apart, at the very end only).
constexpr std::uint8_t kInvalid = 0x80;
constexpr std::array<std::uint8_t, 256> kDecode = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}();

std::uint8_t value_of(char c) noexcept {
  return kDecode[static_cast<unsigned char>(c)];
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  append_base64(text, bytes);
  return text;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *p++ = kAlphabet[v >> 18];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const std::uint32_t v =
      (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
  *p++ = kAlphabet[v >> 18];
  *p++ = kAlphabet[(v >> 12) & 63];
  *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  *p = '=';
}

std::optional<SecureBytes> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return SecureBytes();
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] != '=' ? 1 : 2;
  SecureBytes out(text.size() / 4 * 3 - padding);

  // Every quad but the last is four alphabet characters; an invalid one sets
  // the high bit in `bad`, checked once at the end.
  std::uint8_t bad = 0;
  const std::size_t full_quads = text.size() / 4 - 1;
  const char* in = text.data();
  std::uint8_t* o = out.data();
  for (std::size_t q = 0; q < full_quads; ++q, in += 4, o += 3) {
    const std::uint8_t a = value_of(in[0]), b = value_of(in[1]), c = value_of(in[2]), d = value_of(in[3]);
    bad |= a | b | c | d;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }

  // The last quad carries the padding; the bits that the padding leaves
  // unused must be zero, so that each byte string has one text only.
  const std::uint8_t a = value_of(in[0]), b = value_of(in[1]);
  const std::uint8_t c = padding < 2 ? value_of(in[2]) : 0;
  const std::uint8_t d = padding < 1 ? value_of(in[3]) : 0;
  bad |= a | b | c | d;
  const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
  const bool stray_bits = (padding == 2 && (b & 0x0f) != 0) || (padding == 1 && (c & 0x03) != 0);
  if ((bad & kInvalid) != 0 || stray_bits) {
    wipe(out);
    return std::nullopt;
  }
  o[0] = static_cast<std::uint8_t>(v >> 16);
  if (padding < 2) o[1] = static_cast<std::uint8_t>(v >> 8);
  if (padding < 1) o[2] = static_cast<std::uint8_t>(v);
  return out;
}

}  // namespace quillory::vault
