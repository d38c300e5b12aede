/*
 * Wraps FileSys calls so that callers see fewer partial results. Open and the full flush are
 * repeated while they fail with EINTR. Writes go on until every byte is written, and reads stop at
 * the end of the file or at a byte limit, whichever comes first.
 */
#include "vault/file_io.h"

#include <algorithm>
#include <cerrno>

namespace quillory::vault {

using platform::SysResult;

SysResult<int> open_retrying(platform::FileSys& files, const std::filesystem::path& path,
                             platform::OpenFlags flags, std::uint32_t mode) {
  for (;;) {
    auto fd = files.open(path, flags, mode);
    if (fd.ok() || fd.error() != EINTR) return fd;
  }
}

SysResult<void> full_fsync_retrying(platform::FileSys& files, int fd) {
  for (;;) {
    auto r = files.full_fsync(fd);
    if (r.ok() || r.error() != EINTR) return r;
  }
}

SysResult<void> write_all(platform::FileSys& files, int fd, std::span<const std::uint8_t> data) {
  constexpr std::size_t kMaxWrite = 0x7fff'ffff;
  while (!data.empty()) {
    auto n = files.write(fd, data.first(std::min(data.size(), kMaxWrite)));
    if (!n.ok()) {
      if (n.error() == EINTR) continue;
      return err(n.error());
    }
    // A write that makes no progress becomes EIO, so the loop cannot spin forever.
    if (*n == 0) return err(EIO);
    // The min keeps the span valid even if a write reports more bytes than it was given.
    data = data.subspan(std::min(*n, data.size()));
  }
  return {};
}

SysResult<std::vector<std::uint8_t>> read_at_most(platform::FileSys& files, int fd, std::size_t limit,
                                                  std::size_t hint) {
  constexpr std::size_t kStep = 64 * 1024;
  std::vector<std::uint8_t> bytes;
  // One byte beyond the expected size, so that the end is seen without a
  // second allocation when the size did not change.
  bytes.resize(std::min(limit, hint + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled >= limit) break;
      // Grows by 64 KiB at a time and never past `limit`; reaching the limit ends the read even if
      // the file goes on.
      bytes.resize(std::min(limit, filled + kStep));
    }
    auto n = files.read(fd, std::span(bytes).subspan(filled));
    if (!n.ok()) {
      if (n.error() == EINTR) continue;
      return err(n.error());
    }
    if (*n == 0) break;
    filled += *n;
  }
  // For a hint of 100 the buffer starts at 101 bytes: 100 are read, the next read returns 0, and
  // the vector shrinks back to 100.
  bytes.resize(filled);
  return bytes;
}

}  // namespace quillory::vault
