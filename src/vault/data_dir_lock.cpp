#include "vault/data_dir_lock.h"

#include <cerrno>
#include <utility>

#include "vault/file_io.h"

namespace quillory::vault {

using platform::OpenFlag;

Result<DataDirLock, VaultError> DataDirLock::acquire(platform::FileSys& files,
                                                     const std::filesystem::path& data_dir) {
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
  for (;;) {
    auto locked = files.lock_exclusive(file.get());
    if (locked.ok()) break;
    if (locked.error() != EINTR) return err(VaultError::Io);
  }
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
