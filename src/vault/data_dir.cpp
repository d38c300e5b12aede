/*
 * Looks at the data directory's own entry with lstat, so a link at that name is reported rather
 * than followed. prepare_data_dir runs this check first and only then ensure_private_dir, so no
 * mode is changed through a link.
 */
#include "vault/data_dir.h"

#include <cerrno>

#include "vault/durable_write.h"

namespace quillory::vault {

using platform::FileKind;

Result<void, VaultError> check_data_dir(platform::FileSys& files, const std::filesystem::path& data_dir) {
  auto st = files.lstat(data_dir);
  if (!st.ok()) {
    // Missing passes; in prepare_data_dir, ensure_private_dir then creates it.
    if (st.error() == ENOENT) return {};
    return err(VaultError::Io);
  }
  if (st->kind == FileKind::Symlink) return err(VaultError::DataDirLinked);
  if (st->kind != FileKind::Directory) return err(VaultError::Damaged);
  return {};
}

Result<void, VaultError> prepare_data_dir(platform::FileSys& files, const std::filesystem::path& data_dir) {
  if (auto checked = check_data_dir(files, data_dir); !checked.ok()) return checked;
  return ensure_private_dir(files, data_dir);
}

}  // namespace quillory::vault
