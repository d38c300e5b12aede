// Small building blocks over FileSys shared by the storage code: calls
// repeated while interrupted, whole writes, bounded reads, and a descriptor
// that closes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/file_sys.h"

namespace quillory::vault {

// open(), repeated while it fails with EINTR.
[[nodiscard]] platform::SysResult<int> open_retrying(platform::FileSys& files,
                                                     const std::filesystem::path& path,
                                                     platform::OpenFlags flags, std::uint32_t mode = 0);

// The full flush, repeated while it fails with EINTR.
[[nodiscard]] platform::SysResult<void> full_fsync_retrying(platform::FileSys& files, int fd);

// Writes every byte, at most 2^31 - 1 per call, going on after short writes
// and repeating interrupted ones. A write that writes nothing is EIO.
[[nodiscard]] platform::SysResult<void> write_all(platform::FileSys& files, int fd,
                                                  std::span<const std::uint8_t> data);

// Reads to the end of the file, but never more than `limit` bytes; `hint`
// is the expected size. Interrupted reads are repeated.
[[nodiscard]] platform::SysResult<std::vector<std::uint8_t>> read_at_most(platform::FileSys& files, int fd,
                                                                          std::size_t limit,
                                                                          std::size_t hint);

// Owns one descriptor; closes it, ignoring the result, unless closed or
// released earlier.
class ScopedFd {
 public:
  ScopedFd(platform::FileSys& files, int fd) noexcept : files_(files), fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) (void)files_.close(fd_).ok();
  }
  int get() const noexcept { return fd_; }
  // Hands the descriptor over; this object no longer closes it.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the result.
  [[nodiscard]] platform::SysResult<void> close() {
    const int fd = fd_;
    fd_ = -1;
    return files_.close(fd);
  }

 private:
  platform::FileSys& files_;
  int fd_;
};

}  // namespace quillory::vault
