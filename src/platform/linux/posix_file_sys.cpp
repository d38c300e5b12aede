/*
 * Implements each FileSys call of PosixFileSys as a thin wrapper over Linux system calls, turning
 * any failure into the errno it left through last_error. Helpers in the anonymous namespace
 * translate OpenFlags into open(2) bits and struct stat into FileStat. copy_file chains three copy
 * methods, falling through only on the errnos that is_unsupported lists, and resumes the
 * read-and-write loop at the offset the kernel copy reached. Apart from list_dir, which opens and
 * closes a descriptor of its own, descriptors come from the caller and stay with it.
 */
#include "platform/linux/posix_file_sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillory::platform::linux_backend {
namespace {

Err<SysError> last_error() {
  // Falls back to EIO so that a failure which left errno unset is never reported as error 0.
  return err(errno != 0 ? errno : EIO);
}

int to_posix_flags(OpenFlags flags) {
  // Without WriteOnly the descriptor is read-only; no combination of flags yields O_RDWR.
  int f = flags.has(OpenFlag::WriteOnly) ? O_WRONLY : O_RDONLY;
  if (flags.has(OpenFlag::Create)) f |= O_CREAT;
  if (flags.has(OpenFlag::Exclusive)) f |= O_EXCL;
  if (flags.has(OpenFlag::Truncate)) f |= O_TRUNC;
  if (flags.has(OpenFlag::NoFollow)) f |= O_NOFOLLOW;
  if (flags.has(OpenFlag::NonBlock)) f |= O_NONBLOCK;
  if (flags.has(OpenFlag::Directory)) f |= O_DIRECTORY;
  if (flags.has(OpenFlag::CloseOnExec)) f |= O_CLOEXEC;
  return f;
}

FileStat to_file_stat(const struct stat& st) {
  FileStat out;
  if (S_ISREG(st.st_mode)) {
    out.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = FileKind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = FileKind::Symlink;
  } else {
    out.kind = FileKind::Other;
  }
  // A negative st_size is clamped to 0 so the unsigned size cannot wrap around.
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits that kind
  // already carries: 0100644 becomes 0644.
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return out;
}

// The clone or kernel copy is not possible between these two files; any other
// errno is a real failure.
bool is_unsupported(int e) {
  return e == EOPNOTSUPP || e == ENOTTY || e == EXDEV || e == EINVAL || e == ENOSYS;
}

// 1 MiB: the most that one pread, pwrite or copy_file_range call asks for, and the size of the
// read buffer.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Writes all of [data, data + n) at offset `at`, repeating interrupted and
// short writes.
int pwrite_all(int fd, const std::uint8_t* data, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, std::min(n, kCopyChunk), at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes no bytes of a nonempty request would make this loop spin forever, so it
    // is reported as EIO.
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return 0;
}

// Copies from `offset` to the end of `from`, writing each chunk at the same offset in `to`, and
// returns 0 or an errno. Explicit offsets leave both descriptors' file positions untouched.
int copy_with_reads(int from, int to, off_t offset) {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyChunk]);
  for (;;) {
    const ssize_t r = ::pread(from, buffer.get(), kCopyChunk, offset);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // End of file: everything from the starting offset onward has been written.
    if (r == 0) return 0;
    if (int e = pwrite_all(to, buffer.get(), static_cast<std::size_t>(r), offset); e != 0) return e;
    offset += r;
  }
}

}  // namespace

SysResult<int> PosixFileSys::open(const std::filesystem::path& path, OpenFlags flags, std::uint32_t mode) {
  // The mode only matters when Create puts O_CREAT into the flags; otherwise open ignores it.
  const int fd = ::open(path.c_str(), to_posix_flags(flags), static_cast<mode_t>(mode));
  if (fd < 0) return last_error();
  return fd;
}

SysResult<std::size_t> PosixFileSys::read(int fd, std::span<std::uint8_t> out) {
  // The count is clamped to SSIZE_MAX because a larger one could not be returned in ssize_t. A
  // short read is returned as it is, not retried.
  const ssize_t n = ::read(fd, out.data(), std::min<std::size_t>(out.size(), SSIZE_MAX));
  if (n < 0) return last_error();
  return static_cast<std::size_t>(n);
}

SysResult<std::size_t> PosixFileSys::write(int fd, std::span<const std::uint8_t> data) {
  const ssize_t n = ::write(fd, data.data(), std::min<std::size_t>(data.size(), SSIZE_MAX));
  if (n < 0) return last_error();
  return static_cast<std::size_t>(n);
}

SysResult<void> PosixFileSys::full_fsync(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::close(int fd) {
  if (::close(fd) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::rename_no_replace(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only EINVAL and ENOSYS mean that the flag or the call is unknown; EEXIST and every other errno
  // is a real answer.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // The file system does not know the flag: a hard link never replaces
  // anything either. A `from` left behind by a failed unlink is only a
  // second name of the file now in place.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  (void)::unlink(from.c_str());
  return {};
}

SysResult<void> PosixFileSys::chmod(const std::filesystem::path& path, std::uint32_t mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::fchmod(int fd, std::uint32_t mode) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::unlink(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

SysResult<FileStat> PosixFileSys::lstat(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  return to_file_stat(st);
}

SysResult<FileStat> PosixFileSys::fstat(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  return to_file_stat(st);
}

SysResult<void> PosixFileSys::mkdir(const std::filesystem::path& path, std::uint32_t mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return last_error();
  return {};
}

SysResult<std::vector<std::string>> PosixFileSys::list_dir(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  // On success the DIR owns fd and closedir releases it, so only the failure path closes fd
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // errno is saved before close can overwrite it.
    const int e = errno;
    ::close(fd);
    return err(e);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; clearing errno first lets the check
    // after the loop tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  const int e = errno;
  ::closedir(dir);
  if (e != 0) return err(e);
  return names;
}

SysResult<std::filesystem::path> PosixFileSys::realpath(const std::filesystem::path& path) {
  // Passing nullptr makes realpath allocate the result with malloc, and the unique_ptr frees it.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return last_error();
  return std::filesystem::path(resolved.get());
}

SysResult<void> PosixFileSys::copy_file(int from, int to) {
  // A clone makes `to` share all of `from`'s data in one step, without copying bytes.
  if (::ioctl(to, FICLONE, from) == 0) return {};
  if (!is_unsupported(errno)) return last_error();

  // Both offsets start at 0, so the whole source is copied whatever either descriptor's position
  // is, and copy_file_range advances these variables instead of the file positions.
  loff_t in_offset = 0;
  loff_t out_offset = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(from, &in_offset, to, &out_offset, kCopyChunk, 0);
    // Bytes were copied: keep going until a call copies nothing, which means end of file.
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // Some file systems refuse only the kernel-side copy: go on with reads
    // and writes from where it stopped.
    if (!is_unsupported(errno)) return last_error();
    break;
  }
  // in_offset is how far the kernel copy got, and out_offset advanced in step with it, so the read
  // loop carries on from there at the same offset in both files.
  if (int e = copy_with_reads(from, to, in_offset); e != 0) return err(e);
  return {};
}

SysResult<void> PosixFileSys::try_lock_exclusive(int fd) {
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return last_error();
  return {};
}

SysResult<void> PosixFileSys::unlock(int fd) {
  if (::flock(fd, LOCK_UN) != 0) return last_error();
  return {};
}

}  // namespace quillory::platform::linux_backend
