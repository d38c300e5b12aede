// SessionKey: the unlocked session: the vault key, the salt and the cost it
// was derived with, and whether this session still owes a backup of the
// previous vault file before its first overwrite.
//
// The key and the salt live in heap blocks of wiping memory that the session
// owns from its first moment: a derivation writes straight into key(), a
// keyring read fills a block that the session then takes over, and moving a
// session (into a Result, into the state's slot) moves pointers, never the
// bytes. So the only copy of a key is the one in
// its session, wiped when the session is wiped or dies, whichever way the
// work that made it ends. Move-only; a moved-from session holds nothing and
// may only be wiped or dropped.
#pragma once

#include <utility>

#include "platform/secure_bytes.h"
#include "vault/kdf_params.h"

namespace quillory::vault {

class SessionKey {
 public:
  // A zero key, to be derived or read into key() in place.
  SessionKey() = default;
  SessionKey(const Salt& salt, const KdfParams& p, bool pending)
      : params(p), backupPending(pending), salt_(salt) {}
  // Takes over the block of a key received elsewhere (the keyring).
  SessionKey(VaultKeyBox key, const Salt& salt, const KdfParams& p, bool pending)
      : params(p), backupPending(pending), key_(std::move(key)), salt_(salt) {}
  // Copies a key that lives elsewhere (another session) into a block of its own.
  SessionKey(const VaultKey& key, const Salt& salt, const KdfParams& p, bool pending)
      : params(p), backupPending(pending), key_(key), salt_(salt) {}
  SessionKey(SessionKey&&) noexcept = default;
  SessionKey& operator=(SessionKey&&) noexcept = default;
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  ~SessionKey() = default;  // the boxes wipe their blocks

  [[nodiscard]] VaultKey& key() noexcept { return *key_; }
  [[nodiscard]] const VaultKey& key() const noexcept { return *key_; }
  [[nodiscard]] Salt& salt() noexcept { return *salt_; }
  [[nodiscard]] const Salt& salt() const noexcept { return *salt_; }

  // Zeroes the key and the salt; the blocks stay the session's.
  void wipe() noexcept {
    key_.wipe();
    salt_.wipe();
  }

  KdfParams params;
  bool backupPending = true;

 private:
  VaultKeyBox key_;
  SecureBox<Salt> salt_;
};

// Overwrites the key and the salt with zeros; how every session ends.
inline void wipe_session_key(SessionKey& session) noexcept {
  session.wipe();
}

}  // namespace quillory::vault
