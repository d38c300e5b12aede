// Sealing: XChaCha20-Poly1305 over the vault's JSON text, with the header's
// associated-data text bound to it.
//
// The sealed form is libsodium's combined form: the ciphertext, exactly as
// long as the plaintext, then the 16-byte tag. Sealing draws a fresh 24-byte
// nonce for every call and works in place, so the plaintext never exists in
// a second buffer. Opening checks the tag in constant time before anything
// is decrypted.
#pragma once

#include <string_view>

#include "platform/random_source.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr std::size_t kTagBytes = 16;

struct SealedText {
  Nonce nonce;
  SecureBytes sealed;  // ciphertext then tag
};

// Seals `plaintext` in place: on success it is moved into the result as the
// sealed text; on failure it is left wiped. Randomness (no nonce) or Encrypt
// (the cipher refused, or the text is longer than the keystream allows).
[[nodiscard]] Result<SealedText, VaultError> seal_vault_text(const VaultKey& key,
                                                             std::string_view associated_data,
                                                             SecureBytes plaintext,
                                                             platform::RandomSource& random);

// The plaintext of `sealed` in a buffer of its own (wiped when dropped), or
// Damaged (shorter than the tag) or AuthFailed (the tag does not match: wrong
// key, altered text, nonce or associated data).
[[nodiscard]] Result<SecureBytes, VaultError> open_vault_text(const VaultKey& key, const Nonce& nonce,
                                                              std::string_view associated_data,
                                                              std::span<const std::uint8_t> sealed);

// As open_vault_text, but in place: on success the first N bytes of `sealed`
// are the plaintext (N is returned; the tag's bytes follow it), so a vault of
// any size needs no second buffer. The tag is checked before anything is
// decrypted; after a failure nothing of `sealed` is worth keeping (libsodium
// zeroes the text part).
[[nodiscard]] Result<std::size_t, VaultError> open_vault_text_in_place(const VaultKey& key,
                                                                       const Nonce& nonce,
                                                                       std::string_view associated_data,
                                                                       SecureBytes& sealed);

}  // namespace quillory::vault
