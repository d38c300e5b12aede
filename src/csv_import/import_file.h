// The file steps of the import commands: reading the chosen CSV file under
// the size limit, and deleting it after the import.
//
// read_import_file never follows a symbolic link and never blocks on a FIFO:
// the path is checked with lstat, opened with NoFollow|NonBlock, and the
// opened descriptor is checked again with fstat, so a link, FIFO or other
// non-regular file swapped in between the two is refused as Io instead of
// being followed or waited on.
#pragma once

#include <cstddef>
#include <filesystem>

#include "csv_import/import_error.h"
#include "platform/file_sys.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::csv_import {

// 5 MiB; a file of exactly this size is accepted.
inline constexpr std::size_t kMaxImportFileBytes = 5242880;

// The whole content of the regular file at `path`, in wiping memory.
// Io: the path is missing or unreadable, is not a regular file (a symbolic
// link too, even to a readable file), or a read failed.
// TooLarge: above kMaxImportFileBytes, found before reading, or because the
// file grew while it was read. Bytes read before a failure are wiped.
[[nodiscard]] Result<SecureBytes, ImportError> read_import_file(platform::FileSys& fs,
                                                                const std::filesystem::path& path);

// Removes the file at `path` (a symbolic link is removed, not its target).
// DeleteFailed on any failure; the system's reason is not reported.
[[nodiscard]] Result<void, ImportError> remove_import_file(platform::FileSys& fs,
                                                           const std::filesystem::path& path);

}  // namespace quillory::csv_import
