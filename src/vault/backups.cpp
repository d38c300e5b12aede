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

constexpr std::uint32_t kPrivateDirMode = 0700;

// Makes sure dataDir/backups is a real directory, creating it when missing.
Result<void, VaultError> prepare_backups_dir(platform::FileSys& files, const std::filesystem::path& dir) {
  auto st = files.lstat(dir);
  if (st.ok()) {
    if (st->kind != FileKind::Directory) return err(VaultError::Damaged);
    return {};
  }
  if (st.error() != ENOENT) return err(VaultError::Io);
  if (!create_directories(files, dir).ok()) return err(VaultError::Io);
  if (!files.chmod(dir, kPrivateDirMode).ok()) return err(VaultError::Io);
  return {};
}

// Copies the live vault file into a new file at `target`.
Result<void, VaultError> copy_vault_file(platform::FileSys& files, const std::filesystem::path& source,
                                         const std::filesystem::path& target) {
  // The source is never followed through a link and never waited on: what
  // was opened must itself be a regular file.
  auto from_fd =
      open_retrying(files, source, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!from_fd.ok()) return err(VaultError::Io);
  ScopedFd from(files, *from_fd);
  auto st = files.fstat(from.get());
  if (!st.ok() || st->kind != FileKind::Regular) return err(VaultError::Io);

  auto to_fd = open_retrying(files, target,
                             OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Truncate |
                                 OpenFlag::NoFollow | OpenFlag::CloseOnExec,
                             st->mode);
  if (!to_fd.ok()) return err(VaultError::Io);
  ScopedFd to(files, *to_fd);
  if (!files.copy_file(from.get(), to.get()).ok()) return err(VaultError::Io);
  if (!to.close().ok()) return err(VaultError::Io);
  return {};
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
  platform::FileSys& files = env.files;
  const std::filesystem::path dir = data_dir / kBackupsDirName;
  if (auto ready = prepare_backups_dir(files, dir); !ready.ok()) return ready;

  const std::optional<std::uint64_t> ms = epoch_millis(env.clock.now());
  if (!ms) return err(VaultError::Io);

  // Two backups in the same millisecond get different numbers only because
  // the second finds the first one's name taken.
  std::filesystem::path target;
  for (unsigned seq = 0; seq < kBackupSeqLimit && target.empty(); ++seq) {
    std::filesystem::path candidate = dir / backup_file_name(*ms, seq);
    if (!files.lstat(candidate).ok()) target = std::move(candidate);
  }
  if (target.empty()) return err(VaultError::Io);

  if (auto copied = copy_vault_file(files, data_dir / kVaultFileName, target); !copied.ok()) return copied;
  if (auto mode = chmod_private_file(files, target); !mode.ok()) return mode;
  {
    auto fd = open_retrying(files, target, OpenFlag::NoFollow | OpenFlag::CloseOnExec);
    if (!fd.ok()) return err(VaultError::Io);
    ScopedFd copy(files, *fd);
    if (!full_fsync_retrying(files, copy.get()).ok()) return err(VaultError::Io);
    if (!copy.close().ok()) return err(VaultError::Io);
  }
  if (auto synced = sync_dir(files, dir); !synced.ok()) return synced;
  return prune_backups(files, dir, keep);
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
