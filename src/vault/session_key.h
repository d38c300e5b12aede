// SessionKey: the unlocked session: the vault key, the salt and the cost it
// was derived with, and whether this session still owes a backup of the
// previous vault file before its first overwrite.
//
// Move-only, so that a session lives in exactly one place; the key and the
// salt are wiped when it is dropped and in the object it was moved from.
#pragma once

#include "platform/secure_bytes.h"
#include "vault/kdf_params.h"

namespace quillory::vault {

struct SessionKey {
  VaultKey key;
  Salt salt;
  KdfParams params;
  bool backupPending = true;

  SessionKey() = default;
  SessionKey(const VaultKey& k, const Salt& s, const KdfParams& p, bool pending) noexcept
      : key(k), salt(s), params(p), backupPending(pending) {}
  SessionKey(SessionKey&& other) noexcept
      : key(other.key), salt(other.salt), params(other.params), backupPending(other.backupPending) {
    other.key.wipe();
    other.salt.wipe();
  }
  SessionKey& operator=(SessionKey&& other) noexcept {
    if (this != &other) {
      key = other.key;
      salt = other.salt;
      params = other.params;
      backupPending = other.backupPending;
      other.key.wipe();
      other.salt.wipe();
    }
    return *this;
  }
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  ~SessionKey() = default;  // VaultKey and Salt wipe themselves
};

// Overwrites the key and the salt with zeros; how every session ends.
inline void wipe_session_key(SessionKey& session) noexcept {
  session.key.wipe();
  session.salt.wipe();
}

}  // namespace quillory::vault
