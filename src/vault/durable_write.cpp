/*
 * Replaces vault.json so that either the old file or the whole new one survives, and prepares
 * private files and directories. write_vault_atomically takes or receives the data directory's
 * lock, checks the target and clears a leftover vault.json.tmp. fill_and_rename then writes,
 * flushes, chmods and renames the temporary file, and sync_dir flushes the directory last.
 * ensure_private_dir creates missing parents through create_directories and sets 0700 through a
 * descriptor. read_vault_bytes checks a file by name, checks it again by its opened descriptor,
 * and reads within kMaxVaultFileBytes.
 */
#include "vault/durable_write.h"

#include <cerrno>

#include "vault/file_io.h"
#include "vault/header.h"

namespace quillory::vault {

using platform::FileKind;
using platform::OpenFlag;

namespace {

// Set again after creation, because the mode given to open or mkdir is reduced by the umask.
constexpr std::uint32_t kPrivateFileMode = 0600;
constexpr std::uint32_t kPrivateDirMode = 0700;

// Writes, flushes and closes the new temporary file (descriptor `fd`), then
// renames it over `target`; false at the first failure, `temp` still there.
bool fill_and_rename(platform::FileSys& files, int fd, const std::filesystem::path& temp,
                     const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  {
    // Closes the descriptor on every early return below, so a failed write or flush does not leak
    // it.
    ScopedFd file(files, fd);
    if (!write_all(files, file.get(), bytes).ok()) return false;
    // The flush comes before the rename, so after a power loss vault.json never names bytes that
    // were only in memory.
    if (!full_fsync_retrying(files, file.get()).ok()) return false;
    // The data is already on the device; a late close error changes nothing.
    (void)file.close().ok();
  }
  // The file was opened with 0600 less the umask; this sets exactly 0600 before the file takes the
  // target's name.
  if (!chmod_private_file(files, temp).ok()) return false;
  // rename replaces any existing target in one step, so a reader sees the old file or the new one,
  // never a mix.
  return files.rename(temp, target).ok();
}

}  // namespace

Result<void, VaultError> remove_leftover_temp(platform::FileSys& files, const DataDirLock& /*held*/,
                                              const std::filesystem::path& temp) {
  // lstat, not stat: a symbolic link at the temporary name is judged and removed as a link, not
  // followed to its target.
  if (auto st = files.lstat(temp); st.ok()) {
    if (st->kind != FileKind::Regular && st->kind != FileKind::Symlink) return err(VaultError::Damaged);
    if (!files.unlink(temp).ok()) return err(VaultError::Io);
  } else if (st.error() != ENOENT) {
    return err(VaultError::Io);
  }
  return {};
}

// Each name is tried with rename_no_replace, so an occupied name is never overwritten. For
// example, with tries 3 and name_at(0) and name_at(1) taken, two renames fail with EEXIST and the
// third succeeds. Any other error ends the search without trying further names.
bool rename_to_free_name(platform::FileSys& files, const DataDirLock& /*held*/,
                         const std::filesystem::path& temp, unsigned tries,
                         const std::function<std::filesystem::path(unsigned)>& name_at) {
  for (unsigned i = 0; i < tries; ++i) {
    auto renamed = files.rename_no_replace(temp, name_at(i));
    if (renamed.ok()) return true;
    if (renamed.error() != EEXIST) break;
  }
  (void)files.unlink(temp).ok();
  return false;
}

Result<void, VaultError> write_vault_atomically(platform::FileSys& files, const LockWait& wait,
                                                const std::filesystem::path& data_dir,
                                                std::span<const std::uint8_t> bytes) {
  auto held = DataDirLock::acquire(files, data_dir, wait);
  if (!held.ok()) return err(held.error());
  return write_vault_atomically(files, *held, data_dir, bytes);
}

Result<void, VaultError> write_vault_atomically(platform::FileSys& files, const DataDirLock& held,
                                                const std::filesystem::path& data_dir,
                                                std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target = data_dir / kVaultFileName;
  const std::filesystem::path temp = data_dir / kVaultTempFileName;

  // The target may be absent (a first write) or a regular file; because lstat is used, a symbolic
  // link there is Damaged before anything is written.
  if (auto st = files.lstat(target); st.ok()) {
    if (st->kind != FileKind::Regular) return err(VaultError::Damaged);
  } else if (st.error() != ENOENT) {
    return err(VaultError::Io);
  }
  if (auto cleared = remove_leftover_temp(files, held, temp); !cleared.ok()) return cleared;

  // Create with Exclusive fails if anything has reappeared at the temporary name since it was
  // cleared, rather than writing through it.
  auto fd = open_retrying(
      files, temp, OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive | OpenFlag::CloseOnExec,
      kPrivateFileMode);
  if (!fd.ok()) return err(VaultError::Io);
  if (!fill_and_rename(files, *fd, temp, target, bytes)) {
    // Removed at once: a partial copy (on a full disk, say) would keep its
    // room until the next write.
    (void)files.unlink(temp).ok();
    return err(VaultError::Io);
  }
  if (!files.chmod(target, kPrivateFileMode).ok()) return err(VaultError::Io);
  // Without this flush the rename itself could be lost on power failure, leaving the old
  // vault.json; its result is the write's result.
  return sync_dir(files, data_dir);
}

Result<void, VaultError> sync_dir(platform::FileSys& files, const std::filesystem::path& dir) {
  auto fd = open_retrying(files, dir, OpenFlag::Directory | OpenFlag::CloseOnExec);
  if (!fd.ok()) return err(VaultError::Io);
  ScopedFd directory(files, *fd);
  if (!full_fsync_retrying(files, directory.get()).ok()) return err(VaultError::Io);
  if (!directory.close().ok()) return err(VaultError::Io);
  return {};
}

Result<void, VaultError> chmod_private_file(platform::FileSys& files, const std::filesystem::path& path) {
  if (!files.chmod(path, kPrivateFileMode).ok()) return err(VaultError::Io);
  return {};
}

platform::SysResult<void> create_directories(platform::FileSys& files, const std::filesystem::path& dir) {
  // Walk up to the first ancestor that exists, then create downwards.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = dir.lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" -> "a/b"
  // For a relative "a/b" with "a" missing, the loop records "a/b", then "a", and stops at the
  // empty parent. An absolute path stops at the first existing ancestor, at the latest the root.
  // Creation then runs from the outermost entry inwards.
  for (;;) {
    auto st = files.lstat(p);
    if (st.ok()) break;
    if (st.error() != ENOENT) return err(st.error());
    missing.push_back(p);
    const std::filesystem::path parent = p.parent_path();
    if (parent.empty() || parent == p) break;
    p = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = files.mkdir(*it, kPrivateDirMode);
    if (made.ok()) continue;
    // Someone else made it in the meantime: fine if it is a real directory.
    if (made.error() == EEXIST) {
      auto st = files.lstat(*it);
      if (st.ok() && st->kind == FileKind::Directory) continue;
    }
    return err(made.error());
  }
  return {};
}

Result<void, VaultError> chmod_private_dir(platform::FileSys& files, const std::filesystem::path& dir) {
  // NoFollow makes a link at `dir` fail with ELOOP, which becomes Damaged, as does ENOTDIR for
  // something that is not a directory.
  auto fd = open_retrying(files, dir, OpenFlag::Directory | OpenFlag::NoFollow | OpenFlag::CloseOnExec);
  if (!fd.ok())
    return err(fd.error() == ELOOP || fd.error() == ENOTDIR ? VaultError::Damaged : VaultError::Io);
  ScopedFd directory(files, *fd);
  // fchmod acts on the directory that was opened, so a name swapped after the open cannot redirect
  // the mode change.
  if (!files.fchmod(directory.get(), kPrivateDirMode).ok()) return err(VaultError::Io);
  return {};
}

Result<void, VaultError> ensure_private_dir(platform::FileSys& files, const std::filesystem::path& dir) {
  auto st = files.lstat(dir);
  if (st.ok()) {
    if (st->kind != FileKind::Directory) return err(VaultError::Damaged);
    return chmod_private_dir(files, dir);
  }
  if (st.error() != ENOENT) return err(VaultError::Io);
  if (!create_directories(files, dir).ok()) return err(VaultError::Io);
  // Needed after creation: mkdir gave 0700 less the umask, and only this call sets exactly 0700.
  return chmod_private_dir(files, dir);
}

Result<std::vector<std::uint8_t>, VaultError> read_vault_bytes(platform::FileSys& files,
                                                               const std::filesystem::path& path) {
  auto st = files.lstat(path);
  if (!st.ok()) return err(VaultError::Io);
  if (st->kind != FileKind::Regular || st->size > kMaxVaultFileBytes) return err(VaultError::Damaged);

  // The name may have been replaced since the lstat: never follow a link
  // now, never wait on a FIFO, and judge what was actually opened.
  auto fd = open_retrying(files, path, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!fd.ok()) return err(fd.error() == ELOOP ? VaultError::Damaged : VaultError::Io);
  ScopedFd file(files, *fd);
  // fstat judges the object actually opened, in case the name was replaced after the lstat.
  auto opened = files.fstat(file.get());
  if (!opened.ok()) return err(VaultError::Io);
  if (opened->kind != FileKind::Regular) return err(VaultError::Damaged);

  // The limit is one past the maximum so that a file grown beyond it shows up. For example, a file
  // now 33,554,433 bytes long fills the buffer to the limit, and the check below makes it Damaged.
  // The hint is fstat's size, capped at the maximum.
  auto bytes =
      read_at_most(files, file.get(), kMaxVaultFileBytes + 1,
                   static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, kMaxVaultFileBytes)));
  if (!bytes.ok()) return err(VaultError::Io);
  if (!file.close().ok()) return err(VaultError::Io);
  if (bytes->size() > kMaxVaultFileBytes) return err(VaultError::Damaged);
  return std::move(bytes).value();
}

}  // namespace quillory::vault
