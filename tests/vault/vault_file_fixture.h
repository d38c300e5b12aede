// Helpers that put a sealed vault file on disk for the opening and writing
// tests: a text sealed under a given key, salt and cost, the cheapest cost
// the header allows, and the checked-in known-answer files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/fake_random.h"
#include "vault/base64.h"
#include "vault/header.h"
#include "vault/key_derivation.h"
#include "vault/sealing.h"
#include "vault/session_key.h"
#include "vault/storage_test_support.h"

namespace quillory::vault::testing {

// Unit tests derive keys at the lowest cost a file may carry.
inline constexpr KdfParams kTestParams{8192, 1, 1};

// The known-answer pair, built with libsodium alone: the vault file of
// good_default_vault.text.json under kFixturePassword, with salt bytes
// 0x10..0x1f, nonce bytes 0x40..0x57 and kTestParams.
inline constexpr std::string_view kFixturePassword = "correct horse battery staple";

inline fs::path fixture_path(std::string_view name) {
  return fs::path(QUILLORY_VAULT_TEST_DATA) / std::string(name);
}

inline Salt counting_salt(std::uint8_t first) {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(first + i);
  return salt;
}

inline VaultKey counting_key(std::uint8_t first) {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

inline SessionKey test_session(const VaultKey& key, const Salt& salt = counting_salt(0x10),
                               bool backup_pending = true) {
  return SessionKey(key, salt, kTestParams, backup_pending);
}

// The bytes of a vault file holding `text` sealed under the session's key.
inline std::string sealed_vault_file(std::string_view text, const SessionKey& session) {
  fakes::FakeRandom random;
  const std::string salt_text = encode_base64(session.salt().span());
  auto sealed = seal_vault_text(session.key(), build_associated_data(session.params, salt_text),
                                secure_bytes_from(text), random);
  return build_header_text(session.params, salt_text, sealed.value().nonce, sealed.value().sealed);
}

}  // namespace quillory::vault::testing
