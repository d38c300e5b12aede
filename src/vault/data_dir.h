// The data directory as the storage code accepts it: a real directory at
// its fixed name, never a symbolic link to one.
//
// A link there would let whoever made it redirect the vault's reads and
// writes to another folder, and the program would tighten that folder's
// modes through the link: so every road into the data directory (opening
// the vault, a write, a restore) refuses it with DataDirLinked and changes
// nothing. Links among its ancestors are not looked at: they are the
// user's own arrangement of the home directory. Missing is no error here
// (the first write creates it).
#pragma once

#include <filesystem>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/vault_error.h"

namespace quillory::vault {

// DataDirLinked when `data_dir` is a symbolic link; Damaged when something
// else that is no directory has the name; Io when it cannot be looked at.
[[nodiscard]] Result<void, VaultError> check_data_dir(platform::FileSys& files,
                                                      const std::filesystem::path& data_dir);

// check_data_dir, then ensure_private_dir: a missing directory is created,
// and the real one gets mode 0700.
[[nodiscard]] Result<void, VaultError> prepare_data_dir(platform::FileSys& files,
                                                        const std::filesystem::path& data_dir);

}  // namespace quillory::vault
