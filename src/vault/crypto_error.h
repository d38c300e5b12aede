// CryptoError: the failures of key derivation, salt generation and sealing.
// Each becomes the VaultError of the same name.
#pragma once

#include <cstdint>

#include "vault/vault_error.h"

namespace quillory::vault {

enum class CryptoError : std::uint8_t {
  PasswordTooShort,
  ParamsRejected,
  AuthFailed,
  Damaged,
  Randomness,
  Encrypt,
  Kdf,
};

constexpr VaultError to_vault_error(CryptoError e) noexcept {
  switch (e) {
    case CryptoError::PasswordTooShort:
      return VaultError::PasswordTooShort;
    case CryptoError::ParamsRejected:
      return VaultError::ParamsRejected;
    case CryptoError::AuthFailed:
      return VaultError::AuthFailed;
    case CryptoError::Damaged:
      return VaultError::Damaged;
    case CryptoError::Randomness:
      return VaultError::Randomness;
    case CryptoError::Encrypt:
      return VaultError::Encrypt;
    case CryptoError::Kdf:
      return VaultError::Kdf;
  }
  return VaultError::Kdf;
}

}  // namespace quillory::vault
