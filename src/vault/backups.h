// Timestamped backups: byte copies of vault.json in dataDir/"backups",
// named "vault-<ms, 13+ digits>-<seq, 2 digits>.json", of which only the
// newest `keep` stay.
//
// The fixed-width numbers make byte order of the names their order in time,
// which pruning relies on. Any entry whose name is valid UTF-8 and starts
// with "vault-" and ends with ".json" counts as a backup, whatever it is.
// The backups directory must be a real directory (a link to one is Damaged);
// every other failure is Io. A backup never touches vault.json itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/data_dir_lock.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr const char* kBackupsDirName = "backups";
inline constexpr unsigned kBackupSeqLimit = 100;
// A copy in progress, in the backups directory; never a backup's name.
inline constexpr const char* kBackupTempFileName = "backup.tmp";

// "vault-" + ms (zero-padded to 13 digits) + "-" + seq (2 digits) + ".json".
[[nodiscard]] std::string backup_file_name(std::uint64_t ms, unsigned seq);

// Whether a directory entry's name is a backup's.
[[nodiscard]] bool is_backup_name(std::string_view name) noexcept;

// Copies dataDir/vault.json into a new backup, flushes it, and prunes down to
// the newest `keep`; the pruning's result is the result. Damaged or Io. The
// copy is written under kBackupTempFileName and renamed to its backup name
// once complete and flushed; a failure before that removes it, so no
// partial copy ever has a backup's name. A failure after it (the
// directory's flush, pruning) leaves the new backup in place. Takes the data
// directory's lock for the whole operation.
[[nodiscard]] Result<void, VaultError> make_backup(const StorageEnv& env,
                                                   const std::filesystem::path& data_dir, std::uint16_t keep);
// The same inside a write that already holds the lock.
[[nodiscard]] Result<void, VaultError> make_backup(const StorageEnv& env, const DataDirLock& held,
                                                   const std::filesystem::path& data_dir, std::uint16_t keep);

// Whether the backups directory `dir` is there: false when nothing has the
// name; Damaged when something other than a real directory (a link
// included) has it; Io.
[[nodiscard]] Result<bool, VaultError> backups_dir_present(platform::FileSys& files,
                                                           const std::filesystem::path& dir);

// Removes every listed backup, in listing order; the first failed removal
// ends it with Io. No backups directory is nothing to remove; something
// else at that name (a file, a link) is Damaged.
[[nodiscard]] Result<void, VaultError> delete_backups(platform::FileSys& files, const DataDirLock& held,
                                                      const std::filesystem::path& data_dir);

// The backup names in `dir`, in listing order (unsorted); Io.
[[nodiscard]] Result<std::vector<std::string>, VaultError> list_backups(platform::FileSys& files,
                                                                        const std::filesystem::path& dir);

// Removes all but the `keep` names that sort last; the first failed removal
// stops it with Io. Runs inside make_backup, under its lock.
[[nodiscard]] Result<void, VaultError> prune_backups(platform::FileSys& files,
                                                     const std::filesystem::path& dir, std::uint16_t keep);

}  // namespace quillory::vault
