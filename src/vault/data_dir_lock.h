// DataDirLock: the exclusive advisory lock that every process writing the
// data directory (the program and quillory-invoke alike) holds around each
// write of vault.json, of a timestamped backup and of a safety copy, from
// the first look at what is on disk to the last flush.
//
// It is flock(2) on "vault.lock" in the data directory, taken for one write
// and released right after it, so that a second process with a session of
// its own takes turns with the first instead of being refused. A writer that
// finds the lock taken waits: the holder keeps it for one write only, and
// the kernel releases it when the holder ends, however it ends. Temporary
// files of a write are created, and leftovers of an interrupted write
// removed, only while it is held, so no writer ever removes or renames
// another writer's file. The lock file is never removed: a writer that
// locked a removed file would exclude nobody.
//
// The lock belongs to the open file, not to the thread or the process: two
// threads of one process exclude each other as two processes do, and a
// thread that holds it must never take it again (it would wait for itself).
// The storage functions that run inside another's write therefore take the
// holder as a parameter; their overloads without one take the lock
// themselves. Where it stands among the program's other locks:
// src/commands/locking.md.
#pragma once

#include <filesystem>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr const char* kLockFileName = "vault.lock";

class DataDirLock {
 public:
  // Opens (creating it with mode 0600 when missing) the data directory's
  // lock file and waits for its lock. The directory must exist. Io when the
  // file cannot be opened or locked; Damaged when something other than a
  // regular file (a link included) has its name.
  [[nodiscard]] static Result<DataDirLock, VaultError> acquire(platform::FileSys& files,
                                                               const std::filesystem::path& data_dir);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&&) = delete;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  DataDirLock(platform::FileSys& files, int fd) noexcept : files_(&files), fd_(fd) {}

  platform::FileSys* files_;
  int fd_;
};

}  // namespace quillory::vault
