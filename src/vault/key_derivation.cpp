#include "vault/key_derivation.h"

#include <argon2.h>
#include <sodium.h>
#include <utf8proc.h>

#include <cstdint>
#include <vector>

#include "vault/sodium_setup.h"
#include "vault/stack_wipe.h"

namespace quillory::vault {
namespace {

using CodePoints = std::vector<utf8proc_int32_t, WipingAllocator<utf8proc_int32_t>>;

constexpr utf8proc_option_t kNfc = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

// Argon2id with several lanes, all computed on the calling thread. libsodium
// has no lanes parameter, and libargon2's one-call functions start a thread
// for every lane and segment: each such thread's stack keeps the last two
// blocks it worked on, whose XOR is its lane's final block, and the XOR of
// those blocks hashed once is the key; glibc keeps an ended thread's stack
// for the next thread, unwiped. One thread gives the same key (Argon2's
// output does not depend on how many threads compute it) and leaves all
// of its work on the stack that wipe_after_crypto clears.
int derive_with_lanes(const char* pwd, std::size_t pwd_size, const Salt& salt, const KdfParams& params,
                      VaultKey& key) {
  argon2_context context{};
  context.out = key.data();
  context.outlen = static_cast<std::uint32_t>(key.size());
  // Neither is written to: the flags ask for no clearing of the inputs.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(pwd));
  context.pwdlen = static_cast<std::uint32_t>(pwd_size);
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = params.iterations;
  context.m_cost = params.memoryKiB;
  context.lanes = params.parallelism;
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  // Its memory matrix is zeroed by libargon2 itself before it is freed (a
  // default that its shared library keeps out of any caller's reach).
  context.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&context, Argon2_id) == ARGON2_OK ? 0 : -1;
}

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
    rc = derive_with_lanes(pwd, normalized->size(), salt, params, key);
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
