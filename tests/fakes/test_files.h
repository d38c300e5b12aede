// Small file helpers for tests: they reach the disk through the standard
// library and POSIX directly, so they never go through the code under test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quillory::fakes {

// Creates or truncates `path` and writes `bytes` into it.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The permission bits of `path` itself (a link is not followed), or
// 0xffffffff when there is nothing at that name.
inline std::uint32_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xffffffffu;
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

// Writes `bytes` over the file where it is (same inode, cut to their
// size), then puts its access and modification times back to the
// nanosecond, as a copy that keeps the times does (`rsync --inplace -t`,
// `cp --preserve=timestamps` onto the file). False when any step failed or
// the inode or modification time did not stay.
inline bool write_in_place_keeping_times(const std::filesystem::path& file, std::string_view bytes) {
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) return false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                       ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  ::close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (!written || ::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
  struct stat after {};
  return ::stat(file.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace quillory::fakes
