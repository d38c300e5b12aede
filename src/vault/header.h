// The vault file's header: the small JSON object stored as vault.json that
// carries the key-derivation cost, the salt, the nonce and the sealed vault.
//
// parse_vault_header accepts the object (members matched by exact name, in
// any order, unknown members skipped) or an array of exactly nine values in
// member order, and checks the form of everything before the cost: a file
// that is malformed in any way is Damaged even when its cost is also out of
// range; a well-formed file with an out-of-range cost is ParamsRejected.
// build_header_text writes the one compact form: the nine members in order,
// no white space, no final line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/kdf_params.h"
#include "vault/vault_error.h"

namespace quillory::vault {

// The largest vault file read or written: 32 MiB.
inline constexpr std::size_t kMaxVaultFileBytes = 33'554'432;

inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::string_view kKdfName = "argon2id";
inline constexpr std::uint32_t kArgon2Version = 19;

// The validated content of a vault file. Move-only; its salt, nonce and
// ciphertext are wiped when it is dropped.
struct DecodedHeader {
  SecureBytes ciphertext;  // sealed vault text, tag included (its last 16 bytes)
  std::string associatedData;
  Salt salt;
  Nonce nonce;
  KdfParams params;

  DecodedHeader() = default;
  DecodedHeader(DecodedHeader&&) noexcept = default;
  DecodedHeader& operator=(DecodedHeader&&) noexcept = default;
  DecodedHeader(const DecodedHeader&) = delete;
  DecodedHeader& operator=(const DecodedHeader&) = delete;
  ~DecodedHeader() = default;  // SecureBytes and SecureArray wipe themselves
};

// Damaged or ParamsRejected; the reader's own messages never leave here.
[[nodiscard]] Result<DecodedHeader, VaultError> parse_vault_header(std::span<const std::uint8_t> bytes);

// "v1|argon2id|19|<memoryKiB>|<iterations>|<parallelism>|<salt text>".
[[nodiscard]] std::string build_associated_data(const KdfParams& params, std::string_view salt_text);

// Wipes and releases a header's secrets now, ahead of its destruction.
void drop_decoded_header(DecodedHeader& header) noexcept;

// The compact header text that write_vault stores.
[[nodiscard]] std::string build_header_text(const KdfParams& params, std::string_view salt_text,
                                            const Nonce& nonce, std::span<const std::uint8_t> sealed);

}  // namespace quillory::vault
