#include "vault/backups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "vault/durable_write.h"
#include "vault/file_io.h"
#include "vault/utf8_names.h"
#include "vault/wall_millis.h"

namespace quillory::vault {

using platform::FileKind;
using platform::OpenFlag;

namespace {

constexpr std::uint32_t kPrivateFileMode = 0600;

// Makes sure dataDir/backups is a real directory, creating it when missing.
Result<void, VaultError> prepare_backups_dir(platform::FileSys& files, const std::filesystem::path& dir) {
  auto present = backups_dir_present(files, dir);
  if (!present.ok()) return err(present.error());
  if (*present) return {};
  if (!create_directories(files, dir).ok()) return err(VaultError::Io);
  return chmod_private_dir(files, dir);  // never through a link swapped in meanwhile
}

// Copies the live vault file into the new temporary file `temp`, flushed and
// private. On failure the caller removes `temp`.
Result<void, VaultError> copy_vault_file(platform::FileSys& files, const std::filesystem::path& source,
                                         const std::filesystem::path& temp) {
  // The source is never followed through a link and never waited on: what
  // was opened must itself be a regular file.
  auto from_fd =
      open_retrying(files, source, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!from_fd.ok()) return err(VaultError::Io);
  ScopedFd from(files, *from_fd);
  auto st = files.fstat(from.get());
  if (!st.ok() || st->kind != FileKind::Regular) return err(VaultError::Io);

  auto to_fd = open_retrying(
      files, temp, OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive | OpenFlag::CloseOnExec,
      kPrivateFileMode);
  if (!to_fd.ok()) return err(VaultError::Io);
  ScopedFd to(files, *to_fd);
  if (!files.copy_file(from.get(), to.get()).ok()) return err(VaultError::Io);
  if (!full_fsync_retrying(files, to.get()).ok()) return err(VaultError::Io);
  if (!to.close().ok()) return err(VaultError::Io);
  return chmod_private_file(files, temp);
}

}  // namespace

std::string backup_file_name(std::uint64_t ms, unsigned seq) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "vault-%013llu-%02u.json", static_cast<unsigned long long>(ms), seq);
  return buffer;
}

bool is_backup_name(std::string_view name) noexcept {
  return name.starts_with("vault-") && name.ends_with(".json") && is_valid_utf8(name);
}

Result<void, VaultError> make_backup(const StorageEnv& env, const std::filesystem::path& data_dir,
                                     std::uint16_t keep) {
  auto held = DataDirLock::acquire(env.files, data_dir, env.lock_wait);
  if (!held.ok()) return err(held.error());
  return make_backup(env, *held, data_dir, keep);
}

Result<void, VaultError> make_backup(const StorageEnv& env, const DataDirLock& held,
                                     const std::filesystem::path& data_dir, std::uint16_t keep) {
  platform::FileSys& files = env.files;
  const std::filesystem::path dir = data_dir / kBackupsDirName;
  if (auto ready = prepare_backups_dir(files, dir); !ready.ok()) return ready;

  const std::optional<std::uint64_t> ms = epoch_millis(env.clock.now());
  if (!ms) return err(VaultError::Io);

  // The copy is made whole and flushed under a name that no listing counts
  // as a backup, and only then given a backup's name: a copy that fails part
  // way (a full disk) never stands among the backups that pruning keeps.
  const std::filesystem::path temp = dir / kBackupTempFileName;
  if (auto cleared = remove_leftover_temp(files, held, temp); !cleared.ok()) return cleared;
  if (auto copied = copy_vault_file(files, data_dir / kVaultFileName, temp); !copied.ok()) {
    (void)files.unlink(temp).ok();
    return copied;
  }
  // Two backups in the same millisecond get different numbers only because
  // the second finds the first one's name taken.
  if (!rename_to_free_name(files, held, temp, kBackupSeqLimit,
                           [&](unsigned seq) { return dir / backup_file_name(*ms, seq); })) {
    return err(VaultError::Io);
  }
  if (auto synced = sync_dir(files, dir); !synced.ok()) return synced;
  return prune_backups(files, dir, keep);
}

Result<bool, VaultError> backups_dir_present(platform::FileSys& files, const std::filesystem::path& dir) {
  auto st = files.lstat(dir);
  if (!st.ok()) {
    if (st.error() == ENOENT) return false;
    return err(VaultError::Io);
  }
  if (st->kind != FileKind::Directory) return err(VaultError::Damaged);
  return true;
}

Result<void, VaultError> delete_backups(platform::FileSys& files, const DataDirLock& /*held*/,
                                        const std::filesystem::path& data_dir) {
  const std::filesystem::path backups = data_dir / kBackupsDirName;
  auto present = backups_dir_present(files, backups);
  if (!present.ok()) return err(present.error());
  if (!*present) return {};
  auto names = list_backups(files, backups);
  if (!names.ok()) return err(names.error());
  for (const std::string& name : *names) {
    if (!files.unlink(backups / name).ok()) return err(VaultError::Io);
  }
  return {};
}

Result<std::vector<std::string>, VaultError> list_backups(platform::FileSys& files,
                                                          const std::filesystem::path& dir) {
  auto names = files.list_dir(dir);
  if (!names.ok()) return err(VaultError::Io);
  std::vector<std::string> backups;
  for (std::string& name : *names) {
    if (is_backup_name(name)) backups.push_back(std::move(name));
  }
  return backups;
}

Result<void, VaultError> prune_backups(platform::FileSys& files, const std::filesystem::path& dir,
                                       std::uint16_t keep) {
  auto names = list_backups(files, dir);
  if (!names.ok()) return err(names.error());
  // std::string compares as unsigned bytes, a prefix first: oldest first.
  std::sort(names->begin(), names->end());
  const std::size_t remove = names->size() - std::min<std::size_t>(names->size(), keep);
  for (std::size_t i = 0; i < remove; ++i) {
    if (!files.unlink(dir / (*names)[i]).ok()) return err(VaultError::Io);
  }
  return {};
}

}  // namespace quillory::vault
