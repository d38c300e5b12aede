#include "vault/sealing.h"

#include <sodium.h>

#include "vault/sodium_setup.h"

namespace quillory::vault {
namespace {

const unsigned char* ad_bytes(std::string_view ad) {
  return reinterpret_cast<const unsigned char*>(ad.data());
}

}  // namespace

Result<SealedText, VaultError> seal_vault_text(const VaultKey& key, std::string_view associated_data,
                                               SecureBytes plaintext, platform::RandomSource& random) {
  static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
  static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == Nonce::size());
  static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == VaultKey::size());

  prepare_sodium();
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max()) {
    wipe(plaintext);
    return err(VaultError::Encrypt);
  }
  SealedText out;
  if (!random.fill(out.nonce.span())) {
    wipe(plaintext);
    return err(VaultError::Randomness);
  }
  const std::size_t length = plaintext.size();
  // Growing may move the text; the wiping allocator clears the old block.
  plaintext.resize(length + kTagBytes);
  unsigned long long sealed_length = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      plaintext.data(), &sealed_length, plaintext.data(), length, ad_bytes(associated_data),
      associated_data.size(), nullptr, out.nonce.data(), key.data());
  if (rc != 0 || sealed_length != length + kTagBytes) {
    wipe(plaintext);
    return err(VaultError::Encrypt);
  }
  out.sealed = std::move(plaintext);
  return out;
}

Result<SecureBytes, VaultError> open_vault_text(const VaultKey& key, const Nonce& nonce,
                                                std::string_view associated_data,
                                                std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kTagBytes) return err(VaultError::Damaged);
  prepare_sodium();
  // The plaintext gets a buffer of its own; the sealed text is left as it is.
  SecureBytes text(sealed.size() - kTagBytes);
  unsigned long long text_length = 0;
  // libsodium verifies the whole tag in constant time and decrypts only
  // after a match.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      text.empty() ? nullptr : text.data(), &text_length, nullptr, sealed.data(), sealed.size(),
      ad_bytes(associated_data), associated_data.size(), nonce.data(), key.data());
  if (rc != 0 || text_length != text.size()) return err(VaultError::AuthFailed);
  return text;
}

Result<std::size_t, VaultError> open_vault_text_in_place(const VaultKey& key, const Nonce& nonce,
                                                         std::string_view associated_data,
                                                         SecureBytes& sealed) {
  if (sealed.size() < kTagBytes) return err(VaultError::Damaged);
  prepare_sodium();
  const std::size_t length = sealed.size() - kTagBytes;
  unsigned long long text_length = 0;
  // libsodium decrypts in place (the output may be the input) and only after
  // the whole tag matched.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      sealed.data(), &text_length, nullptr, sealed.data(), sealed.size(), ad_bytes(associated_data),
      associated_data.size(), nonce.data(), key.data());
  if (rc != 0 || text_length != length) return err(VaultError::AuthFailed);
  return length;
}

}  // namespace quillory::vault
