// Durable file writing: the atomic replacement of vault.json, the flush of a
// directory, private modes, and the bounded read of a vault file.
//
// After write_vault_atomically either the old vault.json or the complete new
// one is on the storage device: the new bytes go to vault.json.tmp beside
// it, are flushed, and take the target's place by a rename; the directory is
// flushed last so that the rename itself survives a power loss. Files end
// with mode 0600 and prepared directories with 0700, whatever the umask.
// Something of the wrong kind where a file or directory is expected (a
// symbolic link included) is Damaged; every failing call is Io. The write
// holds the data directory's lock (data_dir_lock.h), so the temporary file
// it finds at the start can only be a leftover, never another writer's; a
// write that fails before its rename removes its own temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/data_dir_lock.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr const char* kVaultFileName = "vault.json";
inline constexpr const char* kVaultTempFileName = "vault.json.tmp";

// Takes the data directory's lock for the write as `wait` says (the
// directory must exist).
[[nodiscard]] Result<void, VaultError> write_vault_atomically(platform::FileSys& files, const LockWait& wait,
                                                              const std::filesystem::path& data_dir,
                                                              std::span<const std::uint8_t> bytes);
// The same inside a write that already holds the lock.
[[nodiscard]] Result<void, VaultError> write_vault_atomically(platform::FileSys& files,
                                                              const DataDirLock& held,
                                                              const std::filesystem::path& data_dir,
                                                              std::span<const std::uint8_t> bytes);

// Clears the way for a new temporary file of a write that holds the data
// directory's lock: whatever file or link is at `temp` is the leftover of an
// interrupted write and is removed (Io when that fails); anything else at
// the name is Damaged, and is not ours to remove.
[[nodiscard]] Result<void, VaultError> remove_leftover_temp(platform::FileSys& files, const DataDirLock& held,
                                                            const std::filesystem::path& temp);

// Gives the complete temporary file `temp` the first of `tries` names,
// name_at(0), name_at(1), ..., that nothing (a dangling link included) has
// yet; a name that is taken is never replaced. False when every name is
// taken or a rename fails otherwise: `temp` is then removed.
[[nodiscard]] bool rename_to_free_name(platform::FileSys& files, const DataDirLock& held,
                                       const std::filesystem::path& temp, unsigned tries,
                                       const std::function<std::filesystem::path(unsigned)>& name_at);

// Opens the directory, flushes it to the storage device, closes it; Io.
[[nodiscard]] Result<void, VaultError> sync_dir(platform::FileSys& files, const std::filesystem::path& dir);

// chmod 0600 (a symbolic link is followed); Io.
[[nodiscard]] Result<void, VaultError> chmod_private_file(platform::FileSys& files,
                                                          const std::filesystem::path& path);

// Mode 0700 for the real directory `dir`, never through a link: it is
// opened without following one and the opened directory gets the mode.
// Damaged when a link or something other than a directory has the name; Io.
[[nodiscard]] Result<void, VaultError> chmod_private_dir(platform::FileSys& files,
                                                         const std::filesystem::path& dir);

// An existing real directory gets mode 0700; a missing one is created with
// its missing parents (each 0700 less the umask) and set to exactly 0700.
// Damaged when something else, a link to a directory included, has the name
// (also when it is swapped in meanwhile: chmod_private_dir).
[[nodiscard]] Result<void, VaultError> ensure_private_dir(platform::FileSys& files,
                                                          const std::filesystem::path& dir);

// Creates `dir` and every missing parent, each with mode 0700 less the umask.
[[nodiscard]] platform::SysResult<void> create_directories(platform::FileSys& files,
                                                           const std::filesystem::path& dir);

// The bytes of a regular file of at most 32 MiB. Io when it cannot be read
// (a missing file included); Damaged when it is not a regular file (never
// followed through a link, also one swapped in after the first check) or
// larger than the limit.
[[nodiscard]] Result<std::vector<std::uint8_t>, VaultError> read_vault_bytes(
    platform::FileSys& files, const std::filesystem::path& path);

}  // namespace quillory::vault
