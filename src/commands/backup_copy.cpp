#include "commands/backup_copy.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/hex_text.h"
#include "vault/durable_write.h"
#include "vault/file_io.h"

namespace quillory::commands {

using platform::OpenFlag;
using vault::BackupError;

namespace {

constexpr std::uint32_t kPrivateFileMode = 0600;

// Writes the bytes, makes the file private and flushes it, all through its
// descriptor: a name could by now be a link to another file.
bool fill_and_close(platform::FileSys& files, vault::ScopedFd& file, std::span<const std::uint8_t> bytes) {
  if (!vault::write_all(files, file.get(), bytes).ok()) return false;
  if (!files.fchmod(file.get(), kPrivateFileMode).ok()) return false;  // the umask may have taken bits away
  if (!vault::full_fsync_retrying(files, file.get()).ok()) return false;
  (void)file.close().ok();  // the data is on the device; close's result adds nothing
  return true;
}

// ".quillory-copy.<16 hex digits>.tmp" in `directory`: a name of its own
// rather than one built on the destination's, which may already take all
// the bytes a name can have. Hidden, as it lives only while the copy is
// written. nullopt when randomness fails.
std::optional<std::filesystem::path> random_temp_name(platform::RandomSource& random,
                                                      const std::filesystem::path& directory) {
  std::array<std::uint8_t, 8> part{};
  if (!random.fill(part)) return std::nullopt;
  return directory / (".quillory-copy." + platform::hex_text(part) + ".tmp");
}

// Creates a new temporary file in `directory` under a name nothing has
// yet; its descriptor, and its name in `temp`.
std::optional<int> create_temp_file(platform::FileSys& files, platform::RandomSource& random,
                                    const std::filesystem::path& directory, std::filesystem::path& temp) {
  for (unsigned i = 0; i < kBackupCopyNameTries; ++i) {
    auto name = random_temp_name(random, directory);
    if (!name) return std::nullopt;
    auto fd = vault::open_retrying(
        files, *name, OpenFlag::WriteOnly | OpenFlag::Create | OpenFlag::Exclusive | OpenFlag::CloseOnExec,
        kPrivateFileMode);
    if (fd.ok()) {
      temp = std::move(*name);
      return *fd;
    }
    if (fd.error() != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<void, BackupError> write_backup_copy(platform::FileSys& files, platform::RandomSource& random,
                                            const std::filesystem::path& destination,
                                            std::span<const std::uint8_t> bytes) {
  const std::filesystem::path name = destination.filename();
  if (name.empty()) return err(BackupError::BackupFailed);
  std::filesystem::path directory = destination.parent_path();
  if (directory.empty()) directory = ".";

  std::filesystem::path temp;
  const std::optional<int> fd = create_temp_file(files, random, directory, temp);
  if (!fd) return err(BackupError::BackupFailed);  // nothing was created
  bool filled = false;
  {
    vault::ScopedFd file(files, *fd);
    filled = fill_and_close(files, file, bytes);
  }
  if (!filled || !files.rename(temp, destination).ok()) {
    (void)files.unlink(temp).ok();
    return err(BackupError::BackupFailed);
  }
  // The copy, private since its fchmod, is in place from here on and stays,
  // whatever fails.
  if (!vault::sync_dir(files, directory).ok()) return err(BackupError::BackupFailed);
  return {};
}

}  // namespace quillory::commands
