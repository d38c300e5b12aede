// write_backup_copy: puts a byte copy of the vault file at a path the user
// chose, durably and privately.
//
// The bytes go to a temporary file in the destination's directory under a
// short name of its own with a random part (".quillory-copy.3f09c2a1d4e5b678.tmp"),
// so that it fits wherever the destination's name does, however long,
// created exclusively (an existing file or link of that name is never
// touched: another random name is tried) with mode 0600, written whole,
// given mode 0600 through its descriptor (never by a name, which a link
// could send elsewhere), flushed and renamed over the destination; the
// destination's directory is flushed last. The random part is what lets a
// copy go ahead whatever an earlier copy that was killed part way left
// behind. A destination without a directory part is in the current
// directory. Every failure is BackupFailed: one before the rename removes
// the temporary file, one after it leaves the copy in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/file_sys.h"
#include "platform/random_source.h"
#include "platform/result.h"
#include "vault/backup_error.h"

namespace quillory::commands {

// How many random names are tried before the copy gives up.
inline constexpr unsigned kBackupCopyNameTries = 8;

[[nodiscard]] Result<void, vault::BackupError> write_backup_copy(platform::FileSys& files,
                                                                 platform::RandomSource& random,
                                                                 const std::filesystem::path& destination,
                                                                 std::span<const std::uint8_t> bytes);

}  // namespace quillory::commands
