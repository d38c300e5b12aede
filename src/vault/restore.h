// Restore candidates and pre-restore safety copies.
//
// A candidate is checked for size and structure only (it is not decrypted):
// not the live vault.json, a regular file (never followed through a link,
// never waited on), at most 32 MiB, with a valid vault header. A safety copy
// "vault.before-restore-<ms>.json" keeps the live file in the data directory
// just before it is replaced; only the three with the highest stamps stay.
// Every failure is a BackupError; system error texts are never shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/backup_error.h"
#include "vault/data_dir_lock.h"
#include "vault/storage_env.h"

namespace quillory::vault {

// Numeric order of safety copies; wide enough for any run of digits that a
// name may hold within its limits.
__extension__ typedef unsigned __int128 SafetyCopyStamp;

inline constexpr std::string_view kSafetyCopyPrefix = "vault.before-restore-";
inline constexpr std::string_view kSafetyCopySuffix = ".json";
inline constexpr std::size_t kSafetyCopiesKept = 3;
inline constexpr unsigned kSafetyCopyNameTries = 20;
// A safety copy in progress, in the data directory; never a safety copy's name.
inline constexpr const char* kSafetyCopyTempFileName = "vault.before-restore.tmp";

// Whether both paths resolve to the same file (links resolved); false when
// either cannot be resolved. A hard link or a copy is not the live vault.
[[nodiscard]] bool is_live_vault_path(platform::FileSys& files, const std::filesystem::path& chosen,
                                      const std::filesystem::path& live);

// The candidate's bytes, or RestoreTooLarge or RestoreFailed.
[[nodiscard]] Result<std::vector<std::uint8_t>, BackupError> read_restore_candidate(
    platform::FileSys& files, const std::filesystem::path& path);

// LiveVault, RestoreTooLarge, RestoreFailed or RestoreNotVault.
[[nodiscard]] Result<void, BackupError> check_restore_candidate(platform::FileSys& files,
                                                                const std::filesystem::path& data_dir,
                                                                const std::filesystem::path& candidate);

// Writes `live_bytes` to a new safety copy; RestoreFailed. The copy is
// written and flushed under kSafetyCopyTempFileName, then renamed to the
// first free name of the millisecond and the nineteen after it, never over
// anything that has the name. A failure before the rename removes it; one
// after it (the directory's flush) leaves the complete copy. Takes the data
// directory's lock (VaultBusy when another process kept it).
[[nodiscard]] Result<void, BackupError> write_safety_copy(const StorageEnv& env,
                                                          const std::filesystem::path& data_dir,
                                                          std::span<const std::uint8_t> live_bytes);
// The same inside a write that already holds the lock.
[[nodiscard]] Result<void, BackupError> write_safety_copy(const StorageEnv& env, const DataDirLock& held,
                                                          const std::filesystem::path& data_dir,
                                                          std::span<const std::uint8_t> live_bytes);

// Puts `restored_bytes` in place of vault.json as one write under the data
// directory's lock: reads the live file, keeps it as a safety copy, replaces
// it atomically and prunes the safety copies. VaultBusy when another
// process kept the data directory's lock for the whole wait, and Locked when
// `env.lock_wait.cancelled` gave it up before the safety copy (in both cases
// nothing changed); every other failure is RestoreFailed; a failed safety
// copy leaves vault.json untouched, and a failed pruning comes after the
// replacement.
[[nodiscard]] Result<void, BackupError> put_restored_vault(const StorageEnv& env,
                                                           const std::filesystem::path& data_dir,
                                                           std::span<const std::uint8_t> restored_bytes);

// The numeric stamp of a safety copy's name; nullopt for any other name.
[[nodiscard]] std::optional<SafetyCopyStamp> safety_copy_stamp(std::string_view name) noexcept;

// Keeps the three safety copies with the highest stamps; RestoreFailed.
// Runs inside put_restored_vault, under its lock.
[[nodiscard]] Result<void, BackupError> prune_safety_copies(platform::FileSys& files,
                                                            const std::filesystem::path& data_dir);

}  // namespace quillory::vault
