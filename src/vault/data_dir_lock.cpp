#include "vault/data_dir_lock.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "vault/file_io.h"

namespace quillory::vault {

using platform::OpenFlag;

namespace {

// Tries the lock until it is had, the limit has passed or the caller stops.
Result<void, VaultError> wait_for_lock(platform::FileSys& files, int fd, const LockWait& wait) {
  const platform::AwakeClock::Instant deadline = wait.clock.now() + wait.limit;
  std::chrono::nanoseconds pause = kDataDirLockFirstPause;
  // Nothing notifies this condition variable: it only measures the pause on
  // the awake clock (a test clock ends the pause when it is advanced).
  std::mutex pause_mutex;
  std::condition_variable pause_cv;
  for (;;) {
    if (wait.cancelled && wait.cancelled()) return err(VaultError::Locked);
    auto locked = files.try_lock_exclusive(fd);
    if (locked.ok()) return {};
    if (locked.error() == EINTR) continue;
    if (locked.error() != EWOULDBLOCK) return err(VaultError::Io);
    const platform::AwakeClock::Instant now = wait.clock.now();
    if (now >= deadline) return err(VaultError::VaultBusy);
    {
      std::unique_lock hold(pause_mutex);
      wait.clock.wait_for(pause_cv, hold, std::min(pause, deadline - now));
    }
    pause = std::min<std::chrono::nanoseconds>(pause * 2, kDataDirLockLastPause);
  }
}

}  // namespace

Result<DataDirLock, VaultError> DataDirLock::acquire(platform::FileSys& files,
                                                     const std::filesystem::path& data_dir,
                                                     const LockWait& wait) {
  // Never through a link, never waiting on a FIFO put in its place.
  auto fd = open_retrying(files, data_dir / kLockFileName,
                          OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::NoFollow | OpenFlag::NonBlock |
                              OpenFlag::CloseOnExec,
                          0600);
  if (!fd.ok()) return err(fd.error() == ELOOP ? VaultError::Damaged : VaultError::Io);
  ScopedFd file(files, *fd);
  auto st = files.fstat(file.get());
  if (!st.ok()) return err(VaultError::Io);
  if (st->kind != platform::FileKind::Regular) return err(VaultError::Damaged);
  if (auto locked = wait_for_lock(files, file.get(), wait); !locked.ok()) return err(locked.error());
  return DataDirLock(files, file.release());
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept
    : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}

DataDirLock::~DataDirLock() {
  if (fd_ < 0) return;
  // Unlocked before the close, so that a copy of the descriptor that a
  // forked child may still hold does not keep the lock.
  (void)files_->unlock(fd_).ok();
  (void)files_->close(fd_).ok();
}

}  // namespace quillory::vault
