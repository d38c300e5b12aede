#include "vault/base64.h"

#include <sodium.h>

namespace quillory::vault {
namespace {

bool in_alphabet(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  append_base64(text, bytes);
  return text;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length includes the terminating NUL that libsodium writes.
  const std::size_t encoded = sodium_base64_encoded_len(bytes.size(), kVariant);
  const std::size_t start = out.size();
  out.resize(start + encoded);
  sodium_bin2base64(out.data() + start, encoded, bytes.data(), bytes.size(), kVariant);
  out.pop_back();
}

std::optional<SecureBytes> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return SecureBytes();
  // libsodium 1.0.18 takes some bytes above 0x7f for alphabet characters (its
  // constant-time character test assumes 7-bit input), so anything outside
  // the alphabet is refused here first; libsodium then checks the padding
  // and the unused bits.
  for (char c : text) {
    if (!in_alphabet(c)) return std::nullopt;
  }
  SecureBytes out(text.size() / 4 * 3);
  std::size_t decoded = 0;
  // No characters to ignore and no end pointer: libsodium then fails unless
  // the whole text is consumed, padding included.
  const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded,
                                   nullptr, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0) {
    wipe(out);
    return std::nullopt;
  }
  out.resize(decoded);
  return out;
}

}  // namespace quillory::vault
