// write_backup_copy: puts a byte copy of the vault file at a path the user
// chose, durably and privately.
//
// The bytes go to a temporary file beside the destination, named after it
// with ".tmp" appended, created exclusively (an existing file or link of that
// name is never touched) with mode 0600, written whole, flushed and renamed
// over the destination, which then gets mode 0600; the destination's
// directory is flushed last. A destination without a directory part is in
// the current directory. Every failure is BackupFailed: one before the
// rename removes the temporary file, one after it leaves the copy in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/backup_error.h"

namespace quillory::commands {

[[nodiscard]] Result<void, vault::BackupError> write_backup_copy(platform::FileSys& files,
                                                                 const std::filesystem::path& destination,
                                                                 std::span<const std::uint8_t> bytes);

}  // namespace quillory::commands
