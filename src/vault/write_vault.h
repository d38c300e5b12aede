// write_vault: the only writer of vault.json.
//
// Given the session and the new vault it keeps password histories honest
// against the vault already on disk, forces schema 2, validates, seals under
// the session's key with a fresh nonce, takes the session's one backup of the
// previous file, and replaces vault.json atomically. A save never overwrites
// a stored file it cannot read (except one sealed under another key, which a
// change of the master password leaves behind). The vault is taken by value:
// the caller's own vault is never changed; a caller that no longer needs it
// moves it in and spares a copy of every record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"
#include "platform/wall_clock.h"
#include "vault/data_dir_lock.h"
#include "vault/open_vault.h"
#include "vault/records.h"
#include "vault/session_key.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::vault {

// Returns backupWarning: true when the session's backup was attempted and
// failed (the write itself succeeded, and the next write tries again).
// Prepares the data directory, then holds its lock (data_dir_lock.h) from
// the look at the stored file to the rename of the new one, so another
// process's write never comes between the read of the stored vault, the
// backup and the replacement.
[[nodiscard]] Result<bool, VaultError> write_vault(const StorageEnv& env,
                                                   const std::filesystem::path& data_dir, SessionKey& session,
                                                   Vault vault);
// The same inside a hold of the lock that the caller took (with
// lock_data_dir_for_write), for a caller that must hold it before it takes
// the session (src/commands/locking.md).
[[nodiscard]] Result<bool, VaultError> write_vault(const StorageEnv& env, const DataDirLock& held,
                                                   const std::filesystem::path& data_dir, SessionKey& session,
                                                   Vault vault);

// A write in two steps, for a caller that must drop the key between them
// (save_vault: the key goes before the disk, which may be slow). Both run
// inside the caller's hold of the data directory's lock.
//
// The vault sealed for a write: the file's text (ciphertext, no secret),
// whether it replaces a stored vault.json, and how many backups to keep.
struct SealedVault {
  std::string file_text;
  bool replaces_file = false;
  std::uint16_t backups_to_keep = 0;
};
// The look at the stored file, the history upkeep against it, validation and
// sealing under `session`; writes nothing.
[[nodiscard]] Result<SealedVault, VaultError> seal_vault_for_write(const StorageEnv& env,
                                                                   const DataDirLock& held,
                                                                   const std::filesystem::path& data_dir,
                                                                   const SessionKey& session, Vault vault);
// The disk work: when `backup_pending` and a vault is replaced, the backup of
// the stored file, then the atomic replacement; answers backupWarning. A
// write whose caller no longer wants it (`env.lock_wait.cancelled`, asked
// once more here) answers Locked and changes nothing.
[[nodiscard]] Result<bool, VaultError> put_sealed_vault(const StorageEnv& env, const DataDirLock& held,
                                                        const std::filesystem::path& data_dir,
                                                        const SealedVault& sealed, bool backup_pending);

// Prepares the data directory (prepare_data_dir: DataDirLinked for a link)
// and takes its lock as
// env.lock_wait says: the first step of every write of vault.json.
[[nodiscard]] Result<DataDirLock, VaultError> lock_data_dir_for_write(const StorageEnv& env,
                                                                      const std::filesystem::path& data_dir);

// The first vault of a data directory: as write_vault, but AlreadyExists
// when anything stands at vault.json once the lock is held, so that of two
// processes creating a vault at once the second never replaces the first's.
// Answers the identity of the file written: the bytes written, which
// vault.json holds while the lock is held.
[[nodiscard]] Result<VaultFileIdentity, VaultError> write_first_vault(const StorageEnv& env,
                                                                      const std::filesystem::path& data_dir,
                                                                      SessionKey& session, Vault vault);

// Brings each entry's history up to date with the stored vault: a changed
// password puts the stored one at the front of the history (unless the page
// already did), keeps at most ten items, and stamps passwordChangedAt with
// `now_text` when the page left it absent or invalid.
void update_password_histories(Vault& vault, const Vault& stored, std::string_view now_text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds; 1970-01-01T00:00:00Z for a
// clock set before the epoch.
[[nodiscard]] std::string utc_timestamp_text(const platform::WallTime& time);

}  // namespace quillory::vault
