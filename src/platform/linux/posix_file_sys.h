// PosixFileSys: the FileSys calls on Linux.
//
// full_fsync is fsync(2): on Linux it already asks the device to write its
// cache. rename_no_replace is renameat2 with RENAME_NOREPLACE, or a hard
// link and an unlink on a file system without that flag. copy_file tries a reflink clone (ioctl FICLONE),
// then copy_file_range, then plain reads and writes; ext4 and tmpfs refuse the clone, so the fallbacks are
// what usually runs.
#pragma once

#include "platform/file_sys.h"

namespace quillory::platform::linux_backend {

class PosixFileSys final : public FileSys {
 public:
  [[nodiscard]] SysResult<int> open(const std::filesystem::path& path, OpenFlags flags,
                                    std::uint32_t mode = 0) override;
  [[nodiscard]] SysResult<std::size_t> read(int fd, std::span<std::uint8_t> out) override;
  [[nodiscard]] SysResult<std::size_t> write(int fd, std::span<const std::uint8_t> data) override;
  [[nodiscard]] SysResult<void> full_fsync(int fd) override;
  [[nodiscard]] SysResult<void> close(int fd) override;
  [[nodiscard]] SysResult<void> rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) override;
  [[nodiscard]] SysResult<void> rename_no_replace(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) override;
  [[nodiscard]] SysResult<void> chmod(const std::filesystem::path& path, std::uint32_t mode) override;
  [[nodiscard]] SysResult<void> fchmod(int fd, std::uint32_t mode) override;
  [[nodiscard]] SysResult<void> unlink(const std::filesystem::path& path) override;
  [[nodiscard]] SysResult<FileStat> lstat(const std::filesystem::path& path) override;
  [[nodiscard]] SysResult<FileStat> fstat(int fd) override;
  [[nodiscard]] SysResult<void> mkdir(const std::filesystem::path& path, std::uint32_t mode) override;
  [[nodiscard]] SysResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override;
  [[nodiscard]] SysResult<std::filesystem::path> realpath(const std::filesystem::path& path) override;
  [[nodiscard]] SysResult<void> copy_file(int from, int to) override;
  [[nodiscard]] SysResult<void> try_lock_exclusive(int fd) override;
  [[nodiscard]] SysResult<void> unlock(int fd) override;
};

}  // namespace quillory::platform::linux_backend
