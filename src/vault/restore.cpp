#include "vault/restore.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "vault/data_dir.h"
#include "vault/durable_write.h"
#include "vault/file_io.h"
#include "vault/header.h"
#include "vault/utf8_names.h"
#include "vault/wall_millis.h"

namespace quillory::vault {

using platform::FileKind;
using platform::OpenFlag;

namespace {

constexpr std::uint32_t kPrivateFileMode = 0600;

std::string safety_copy_name(std::uint64_t stamp) {
  return std::string(kSafetyCopyPrefix) + std::to_string(stamp) + std::string(kSafetyCopySuffix);
}

// Writes and flushes the new copy; on failure the caller removes it.
bool fill_safety_copy(platform::FileSys& files, ScopedFd& file, std::span<const std::uint8_t> bytes) {
  if (!write_all(files, file.get(), bytes).ok()) return false;
  if (!full_fsync_retrying(files, file.get()).ok()) return false;
  return file.close().ok();
}

// Another process kept the data directory for the whole wait: the user may
// try again. A lock of the program during the wait gives the restore up.
// Any other failure to take the lock is the restore's own.
BackupError restore_lock_error(VaultError e) {
  switch (e) {
    case VaultError::VaultBusy:
      return BackupError::VaultBusy;
    case VaultError::Locked:
      return BackupError::Locked;
    default:
      return BackupError::RestoreFailed;
  }
}

}  // namespace

bool is_live_vault_path(platform::FileSys& files, const std::filesystem::path& chosen,
                        const std::filesystem::path& live) {
  auto a = files.realpath(chosen);
  if (!a.ok()) return false;
  auto b = files.realpath(live);
  if (!b.ok()) return false;
  return *a == *b;
}

Result<std::vector<std::uint8_t>, BackupError> read_restore_candidate(platform::FileSys& files,
                                                                      const std::filesystem::path& path) {
  auto st = files.lstat(path);
  if (!st.ok() || st->kind != FileKind::Regular) return err(BackupError::RestoreFailed);
  if (st->size > kMaxVaultFileBytes) return err(BackupError::RestoreTooLarge);

  // The user chose this file: something swapped in after the lstat is never
  // followed (a link) nor waited on (a FIFO); what was opened is judged again.
  auto fd = open_retrying(files, path, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!fd.ok()) return err(BackupError::RestoreFailed);
  ScopedFd file(files, *fd);
  auto opened = files.fstat(file.get());
  if (!opened.ok() || opened->kind != FileKind::Regular) return err(BackupError::RestoreFailed);

  auto bytes =
      read_at_most(files, file.get(), kMaxVaultFileBytes + 1,
                   static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, kMaxVaultFileBytes)));
  if (!bytes.ok()) return err(BackupError::RestoreFailed);
  if (bytes->size() > kMaxVaultFileBytes) return err(BackupError::RestoreTooLarge);
  return std::move(bytes).value();
}

Result<void, BackupError> check_restore_candidate(platform::FileSys& files,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& candidate) {
  if (is_live_vault_path(files, candidate, data_dir / kVaultFileName)) return err(BackupError::LiveVault);
  auto bytes = read_restore_candidate(files, candidate);
  if (!bytes.ok()) return err(bytes.error());
  if (!parse_vault_header(*bytes).ok()) return err(BackupError::RestoreNotVault);
  return {};
}

Result<void, BackupError> write_safety_copy(const StorageEnv& env, const std::filesystem::path& data_dir,
                                            std::span<const std::uint8_t> live_bytes) {
  auto held = DataDirLock::acquire(env.files, data_dir, env.lock_wait);
  if (!held.ok()) return err(restore_lock_error(held.error()));
  return write_safety_copy(env, *held, data_dir, live_bytes);
}

Result<void, BackupError> write_safety_copy(const StorageEnv& env, const DataDirLock& held,
                                            const std::filesystem::path& data_dir,
                                            std::span<const std::uint8_t> live_bytes) {
  platform::FileSys& files = env.files;
  const std::optional<std::uint64_t> ms = epoch_millis(env.clock.now());
  if (!ms) return err(BackupError::RestoreFailed);

  // Written whole and flushed under a name that is no safety copy's, then
  // renamed: a copy that fails part way never counts among the safety copies.
  const std::filesystem::path temp = data_dir / kSafetyCopyTempFileName;
  if (!remove_leftover_temp(files, held, temp).ok()) return err(BackupError::RestoreFailed);
  auto fd = open_retrying(
      files, temp, OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive | OpenFlag::CloseOnExec,
      kPrivateFileMode);
  if (!fd.ok()) return err(BackupError::RestoreFailed);
  bool filled = false;
  {
    ScopedFd file(files, *fd);
    filled = fill_safety_copy(files, file, live_bytes);
  }
  if (!filled || !chmod_private_file(files, temp).ok()) {
    (void)files.unlink(temp).ok();
    return err(BackupError::RestoreFailed);
  }
  // A name that is taken gives way to the next millisecond's.
  if (!rename_to_free_name(files, held, temp, kSafetyCopyNameTries,
                           [&](unsigned i) { return data_dir / safety_copy_name(*ms + i); })) {
    return err(BackupError::RestoreFailed);
  }
  // From here on the copy is complete and stays, whatever fails.
  if (!sync_dir(files, data_dir).ok()) return err(BackupError::RestoreFailed);
  return {};
}

Result<void, BackupError> put_restored_vault(const StorageEnv& env, const std::filesystem::path& data_dir,
                                             std::span<const std::uint8_t> restored_bytes) {
  platform::FileSys& files = env.files;
  // Never written through a link in place of the data directory.
  if (!check_data_dir(files, data_dir).ok()) return err(BackupError::RestoreFailed);
  auto held = DataDirLock::acquire(files, data_dir, env.lock_wait);
  if (!held.ok()) return err(restore_lock_error(held.error()));
  // The last moment to give up: the safety copy is the first change on disk.
  if (env.lock_wait.cancelled && env.lock_wait.cancelled()) return err(BackupError::Locked);
  // A restore needs a live vault file to keep as the safety copy.
  auto live = read_vault_bytes(files, data_dir / kVaultFileName);
  if (!live.ok()) return err(BackupError::RestoreFailed);
  if (auto kept = write_safety_copy(env, *held, data_dir, *live); !kept.ok()) return kept;
  if (!write_vault_atomically(files, *held, data_dir, restored_bytes).ok()) {
    return err(BackupError::RestoreFailed);
  }
  // The restored file is live from here on; a failed pruning still answers.
  return prune_safety_copies(files, data_dir);
}

std::optional<SafetyCopyStamp> safety_copy_stamp(std::string_view name) noexcept {
  if (name.size() < kSafetyCopyPrefix.size() + 1 + kSafetyCopySuffix.size()) return std::nullopt;
  if (!name.starts_with(kSafetyCopyPrefix) || !name.ends_with(kSafetyCopySuffix)) return std::nullopt;
  const std::string_view digits = name.substr(
      kSafetyCopyPrefix.size(), name.size() - kSafetyCopyPrefix.size() - kSafetyCopySuffix.size());
  constexpr SafetyCopyStamp kMax = ~SafetyCopyStamp{0};
  SafetyCopyStamp value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<void, BackupError> prune_safety_copies(platform::FileSys& files,
                                              const std::filesystem::path& data_dir) {
  auto names = files.list_dir(data_dir);
  if (!names.ok()) return err(BackupError::RestoreFailed);

  struct Copy {
    SafetyCopyStamp stamp;
    std::string name;
  };
  std::vector<Copy> copies;
  for (std::string& name : *names) {
    if (!is_valid_utf8(name)) continue;
    if (auto stamp = safety_copy_stamp(name)) copies.push_back({*stamp, std::move(name)});
  }
  if (copies.size() <= kSafetyCopiesKept) return {};
  // Equal stamps (middle parts 100 and 0100) keep their listing order.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const Copy& a, const Copy& b) { return a.stamp < b.stamp; });
  for (std::size_t i = 0; i + kSafetyCopiesKept < copies.size(); ++i) {
    if (!files.unlink(data_dir / copies[i].name).ok()) return err(BackupError::RestoreFailed);
  }
  return {};
}

}  // namespace quillory::vault
