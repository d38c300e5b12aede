#include "vault/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The decode table shifted to each character's place in a quad's 24 bits, so
// that a quad is four lookups and three ORs; any byte outside the alphabet
// sets bits above the 24.
constexpr std::uint32_t kInvalidBits = 0xFF00'0000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaced = [] {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (std::size_t place = 0; place < 4; ++place) {
    for (std::size_t c = 0; c < 256; ++c) {
      const std::uint8_t value = kDecode[c];
      tables[place][c] = value == kInvalid ? kInvalidBits : std::uint32_t{value} << (18 - 6 * place);
    }
  }
  return tables;
}();

// Every pair of alphabet characters for twelve bits, so that three bytes are
// encoded with two lookups.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}();

// The three bytes of a 24-bit group as four bytes in memory order (the
// fourth is zero), for one unaligned store.
std::uint32_t group_in_memory_order(std::uint32_t group) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap32(group << 8);
  } else {
    return group << 8;
  }
}

// Quads decoded per chunk: the output goes through a small buffer and is
// appended, so the result is never zero-filled before it is written.
constexpr std::size_t kQuadsPerChunk = 1024;

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  append_base64(text, bytes);
  return text;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  // Encoded a chunk at a time into a small buffer and appended, so that the
  // output is written once (a resize would fill it with zeros first).
  constexpr std::size_t kGroupsPerChunk = 1024;
  std::array<char, kGroupsPerChunk * 4> chunk;
  const std::uint8_t* in = bytes.data();
  std::size_t groups = bytes.size() / 3;
  while (groups != 0) {
    const std::size_t n = std::min(groups, kGroupsPerChunk);
    char* p = chunk.data();
    for (std::size_t g = 0; g < n; ++g, in += 3, p += 4) {
      const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
      std::memcpy(p, kPairs[v >> 12].data(), 2);
      std::memcpy(p + 2, kPairs[v & 0xFFF].data(), 2);
    }
    out.append(chunk.data(), n * 4);
    groups -= n;
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest == 0) return;
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
  const char last[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                        rest == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
  out.append(last, 4);
}

std::optional<SecureBytes> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return SecureBytes();
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] != '=' ? 1 : 2;
  SecureBytes out;
  out.reserve(text.size() / 4 * 3 - padding);

  // Every quad but the last is four alphabet characters; an invalid one sets
  // bits above the 24 in `bad`, checked once at the end. Each chunk is
  // decoded into `chunk` with one four-byte store per quad (its fourth byte
  // is overwritten by the next quad) and appended; `chunk` is wiped at the
  // end, since the bytes may be a salt or a nonce.
  SecureArray<kQuadsPerChunk * 3 + 1> chunk;
  std::uint32_t bad = 0;
  std::size_t quads = text.size() / 4 - 1;
  const char* in = text.data();
  while (quads != 0) {
    const std::size_t n = std::min(quads, kQuadsPerChunk);
    std::uint8_t* o = chunk.data();
    for (std::size_t q = 0; q < n; ++q, in += 4, o += 3) {
      const auto c = [in](std::size_t i) { return static_cast<unsigned char>(in[i]); };
      const std::uint32_t v = kPlaced[0][c(0)] | kPlaced[1][c(1)] | kPlaced[2][c(2)] | kPlaced[3][c(3)];
      bad |= v;
      const std::uint32_t stored = group_in_memory_order(v);
      std::memcpy(o, &stored, 4);
    }
    out.insert(out.end(), chunk.data(), chunk.data() + n * 3);
    quads -= n;
  }

  // The last quad carries the padding; the bits that the padding leaves
  // unused must be zero, so that each byte string has one text only.
  const std::uint8_t a = value_of(in[0]), b = value_of(in[1]);
  const std::uint8_t c = padding < 2 ? value_of(in[2]) : 0;
  const std::uint8_t d = padding < 1 ? value_of(in[3]) : 0;
  const bool last_bad = ((a | b | c | d) & kInvalid) != 0;
  const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
  const bool stray_bits = (padding == 2 && (b & 0x0f) != 0) || (padding == 1 && (c & 0x03) != 0);
  if ((bad & kInvalidBits) != 0 || last_bad || stray_bits) {
    wipe(out);
    return std::nullopt;
  }
  chunk[0] = static_cast<std::uint8_t>(v >> 16);
  chunk[1] = static_cast<std::uint8_t>(v >> 8);
  chunk[2] = static_cast<std::uint8_t>(v);
  out.insert(out.end(), chunk.data(), chunk.data() + 3 - padding);
  return out;
}

}  // namespace quillory::vault
