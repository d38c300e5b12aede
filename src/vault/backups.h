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
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr const char* kBackupsDirName = "backups";
inline constexpr unsigned kBackupSeqLimit = 100;

// "vault-" + ms (zero-padded to 13 digits) + "-" + seq (2 digits) + ".json".
[[nodiscard]] std::string backup_file_name(std::uint64_t ms, unsigned seq);

// Whether a directory entry's name is a backup's.
[[nodiscard]] bool is_backup_name(std::string_view name) noexcept;

// Copies dataDir/vault.json into a new backup, flushes it, and prunes down to
// the newest `keep`; the pruning's result is the result. Damaged or Io.
[[nodiscard]] Result<void, VaultError> make_backup(const StorageEnv& env,
                                                   const std::filesystem::path& data_dir, std::uint16_t keep);

// The backup names in `dir`, in listing order (unsorted); Io.
[[nodiscard]] Result<std::vector<std::string>, VaultError> list_backups(platform::FileSys& files,
                                                                        const std::filesystem::path& dir);

// Removes all but the `keep` names that sort last; the first failed removal
// stops it with Io.
[[nodiscard]] Result<void, VaultError> prune_backups(platform::FileSys& files,
                                                     const std::filesystem::path& dir, std::uint16_t keep);

}  // namespace quillory::vault
