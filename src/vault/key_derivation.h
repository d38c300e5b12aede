// Key derivation: the 32-byte vault key from the master password with
// Argon2id (RFC 9106, version 0x13), and the random salt it is derived with.
//
// The password is normalised to Unicode NFC first (nothing else: no
// trimming, no case folding, no compatibility mapping), so the same letters
// typed in decomposed or precomposed form give the same key. The cost is
// range-checked before any work. Every intermediate copy of the password
// lives in wiping memory; a failed derivation leaves no output behind.
#pragma once

#include <optional>
#include <string_view>

#include "platform/random_source.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/crypto_error.h"
#include "vault/kdf_params.h"

namespace quillory::vault {

// Derives the key straight into `key` (which lives where the key is to
// stay: a session's block), so no other copy of it is ever made here. All
// of the work, every lane of it, runs on the calling thread, whose stack
// it clears afterwards (vault/stack_wipe.h). ParamsRejected (cost out of
// range, checked first) or Kdf; after a failure `key` is zero.
[[nodiscard]] Result<void, CryptoError> derive_key(std::string_view password, const Salt& salt,
                                                   const KdfParams& params, VaultKey& key);

// Fills `salt` with 16 bytes from the random source, or Randomness (and
// `salt` is zero).
[[nodiscard]] Result<void, CryptoError> random_salt(platform::RandomSource& random, Salt& salt);

void wipe_salt(Salt& salt) noexcept;

// The NFC form of UTF-8 text, as UTF-8, in wiping memory; nullopt when the
// text is not valid UTF-8. An embedded NUL is kept as a character.
[[nodiscard]] std::optional<SecureBytes> normalize_nfc(std::string_view text);

}  // namespace quillory::vault
