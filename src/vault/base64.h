// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
//
// Encoding always pads. Decoding accepts only the canonical form: a length
// that is a multiple of four, exactly the padding that length needs, zero
// unused bits in the last character, nothing outside the alphabet (no white
// space, no URL-safe characters, no byte above 0x7f). So every byte string
// has exactly one accepted text. Decoded bytes may be a salt or a nonce: they
// go into wiping memory, and whatever a failed decode wrote is wiped.
//
// Table-driven, not constant-time: everything that passes through here is
// stored in the clear in the vault file's header (the key never is). The
// codec is pinned against libsodium's in the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/secure_bytes.h"

namespace quillory::vault {

[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);

// Appends the encoding of `bytes` to `out` without a temporary copy.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// nullopt for any text that is not canonical base64.
[[nodiscard]] std::optional<SecureBytes> decode_base64(std::string_view text);

}  // namespace quillory::vault
