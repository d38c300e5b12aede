#include "vault/key_derivation.h"

#include <argon2.h>
#include <sodium.h>
#include <utf8proc.h>

#include <vector>

#include "vault/sodium_setup.h"
#include "vault/stack_wipe.h"

namespace quillory::vault {
namespace {

using CodePoints = std::vector<utf8proc_int32_t, WipingAllocator<utf8proc_int32_t>>;

constexpr utf8proc_option_t kNfc = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

}  // namespace

std::optional<SecureBytes> normalize_nfc(std::string_view text) {
  // utf8proc_NFC would stop at an embedded NUL; sizing and decomposing with
  // an explicit length keeps every character.
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto length = static_cast<utf8proc_ssize_t>(text.size());
  const utf8proc_ssize_t count = utf8proc_decompose(bytes, length, nullptr, 0, kNfc);
  if (count < 0) return std::nullopt;

  // One spare element: utf8proc_reencode writes a NUL after the UTF-8 it
  // produces in place, which may land just past count * 4 bytes.
  CodePoints points(static_cast<std::size_t>(count) + 1);
  const utf8proc_ssize_t decomposed = utf8proc_decompose(bytes, length, points.data(), count, kNfc);
  if (decomposed != count) return std::nullopt;
  const utf8proc_ssize_t encoded = utf8proc_reencode(points.data(), decomposed, kNfc);
  if (encoded < 0) return std::nullopt;

  const auto* utf8 = reinterpret_cast<const std::uint8_t*>(points.data());
  return SecureBytes(utf8, utf8 + encoded);
}

Result<void, CryptoError> derive_key(std::string_view password, const Salt& salt, const KdfParams& params,
                                     VaultKey& key) {
  key.wipe();
  if (!params_in_range(params)) return err(CryptoError::ParamsRejected);
  prepare_sodium();

  std::optional<SecureBytes> normalized = normalize_nfc(password);
  if (!normalized) return err(CryptoError::Kdf);
  // Never hand a null pointer to the hash functions, even for an empty password.
  static constexpr char kEmpty[1] = {0};
  const char* pwd = normalized->empty() ? kEmpty : reinterpret_cast<const char*>(normalized->data());

  int rc = 0;
  if (params.parallelism == 1) {
    rc = crypto_pwhash(key.data(), key.size(), pwd, normalized->size(), salt.data(), params.iterations,
                       static_cast<std::size_t>(params.memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13);
  } else {
    // libsodium has no lanes parameter; libargon2 computes the same function
    // with several lanes (and threads).
    rc = argon2id_hash_raw(params.iterations, params.memoryKiB, params.parallelism, pwd, normalized->size(),
                           salt.data(), salt.size(), key.data(), key.size()) == ARGON2_OK
             ? 0
             : -1;
  }
  wipe_after_crypto();
  wipe(*normalized);
  if (rc != 0) {
    key.wipe();
    return err(CryptoError::Kdf);
  }
  return {};
}

Result<void, CryptoError> random_salt(platform::RandomSource& random, Salt& salt) {
  if (!random.fill(salt.span())) {
    salt.wipe();
    return err(CryptoError::Randomness);
  }
  return {};
}

void wipe_salt(Salt& salt) noexcept {
  salt.wipe();
}

}  // namespace quillory::vault
