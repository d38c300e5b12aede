// Which vault file a session was opened from: the bytes themselves.
//
// A session is installed only while vault.json still holds the bytes it was
// opened from (src/commands/locking.md, rule 18). Nothing about the file's
// name or metadata can tell: a writer that renames a new file into place
// shows another inode, but one that overwrites the file where it is (a copy
// onto it, `rsync --inplace`) keeps the inode and the size and can put the
// modification time back to the nanosecond; the change time moves with every
// chmod, the unlock's own included. The bytes are what the session's key
// must open, so the bytes are compared: kept from the read (the file is
// sealed, so they are no secret) and compared with the file read again, which
// costs a read of at most 32 MiB and no digest on either side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/vault_error.h"

namespace quillory::vault {

struct VaultFileIdentity {
  std::vector<std::uint8_t> bytes;  // all of the file, as read
};

// Whether the file named vault.json holds exactly `opened`'s bytes now, read
// again to its end in small steps (false for nothing, or nothing regular, at
// the name). Io when it cannot be read. Meaningful only under the data
// directory's lock, while no writer of this program is between its steps.
[[nodiscard]] Result<bool, VaultError> vault_file_holds(platform::FileSys& files,
                                                        const std::filesystem::path& data_dir,
                                                        const VaultFileIdentity& opened);

}  // namespace quillory::vault
