// DataDirLock: the exclusive advisory lock that every process writing the
// data directory (the program and quillory-invoke alike) holds around each
// write of vault.json, of a timestamped backup and of a safety copy, from
// the first look at what is on disk to the last flush.
//
// It is flock(2) on "vault.lock" in the data directory, taken for one write
// and released right after it, so that a second process with a session of
// its own takes turns with the first instead of being refused. A writer that
// finds the lock taken waits, but never for ever: the holder may be stopped,
// hung on a network file system or hostile (any process of the user can
// lock the file). The wait tries the lock at short intervals until it has
// it, until its limit of awake time has passed (VaultBusy) or until its
// caller gives up (Locked: a lock of the session that the write was for).
// The kernel releases the lock when the holder ends, however it ends. Temporary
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

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/awake_clock.h"
#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/vault_error.h"

namespace quillory::vault {

inline constexpr const char* kLockFileName = "vault.lock";

// How long a write waits for another holder. A healthy holder keeps the
// lock for one write's file work (a read, a copy, a few flushes of at most
// 32 MiB each), which takes well under a second even on a slow disk (a save
// of a 10,000-entry vault, all of it under the lock, takes about 0.1 s:
// bench/vault_storage_bench.cpp, BM_WriteVault); ten seconds leave a wide
// margin for a busy machine and still answer the user in about the time one
// waits before giving up on a button. Awake time: a suspend in the middle
// does not use it up.
inline constexpr std::chrono::seconds kDataDirLockWaitLimit{10};
// The pause between two tries, doubling from the first to the last: a lock
// held for a moment is taken almost at once, and a long wait costs about
// twenty tries a second. It is also the longest a cancellation waits to be
// seen.
inline constexpr std::chrono::milliseconds kDataDirLockFirstPause{1};
inline constexpr std::chrono::milliseconds kDataDirLockLastPause{50};

// How one acquire waits: on `clock`, for at most `limit`, and asking
// `cancelled` (when set) before every try; it runs on the waiting thread.
struct LockWait {
  platform::AwakeClock& clock;
  std::chrono::nanoseconds limit = kDataDirLockWaitLimit;
  std::function<bool()> cancelled = {};
};

class DataDirLock {
 public:
  // Opens (creating it with mode 0600 when missing) the data directory's
  // lock file and waits for its lock as `wait` says. The directory must
  // exist. Io when the file cannot be opened or locked; Damaged when
  // something other than a regular file (a link included) has its name;
  // VaultBusy when another holder kept it for the whole limit; Locked when
  // `wait.cancelled` said stop.
  [[nodiscard]] static Result<DataDirLock, VaultError> acquire(platform::FileSys& files,
                                                               const std::filesystem::path& data_dir,
                                                               const LockWait& wait);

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
