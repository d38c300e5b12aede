#include "csv_import/import_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>

namespace quillory::csv_import {
namespace {

using platform::FileKind;
using platform::OpenFlag;

// Closes the descriptor on every path out; a failed close of a file that was
// only read loses nothing.
class OpenedFile {
 public:
  OpenedFile(platform::FileSys& fs, int fd) noexcept : fs_(fs), fd_(fd) {}
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() { (void)fs_.close(fd_); }
  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  platform::FileSys& fs_;
  int fd_;
};

bool exceeds_limit(std::uint64_t size) noexcept {
  return size > kMaxImportFileBytes;
}

}  // namespace

Result<SecureBytes, ImportError> read_import_file(platform::FileSys& fs, const std::filesystem::path& path) {
  const auto seen = fs.lstat(path);
  if (!seen.ok() || seen.value().kind != FileKind::Regular) return err(ImportErrorKind::Io);
  if (exceeds_limit(seen.value().size)) return err(ImportErrorKind::TooLarge);

  const auto fd = fs.open(path, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!fd.ok()) return err(ImportErrorKind::Io);
  const OpenedFile file(fs, fd.value());
  const auto opened = fs.fstat(file.fd());
  if (!opened.ok() || opened.value().kind != FileKind::Regular) return err(ImportErrorKind::Io);

  // One byte beyond the limit tells a file that grew since the check.
  constexpr std::size_t kReadCap = kMaxImportFileBytes + 1;
  SecureBytes bytes(std::min<std::uint64_t>(kReadCap, opened.value().size + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled == kReadCap) break;
      // The file grew after fstat; the smaller buffer is wiped when released.
      bytes.resize(std::min(kReadCap, filled * 2));
    }
    const auto got = fs.read(file.fd(), std::span(bytes).subspan(filled));
    if (!got.ok()) {
      if (got.error() == EINTR) continue;
      return err(ImportErrorKind::Io);
    }
    if (got.value() == 0) break;
    filled += got.value();
  }
  if (filled > kMaxImportFileBytes) return err(ImportErrorKind::TooLarge);
  bytes.resize(filled);  // the spare capacity stays allocated and is wiped on release
  return bytes;
}

Result<void, ImportError> remove_import_file(platform::FileSys& fs, const std::filesystem::path& path) {
  if (!fs.unlink(path).ok()) return err(ImportErrorKind::DeleteFailed);
  return {};
}

}  // namespace quillory::csv_import
