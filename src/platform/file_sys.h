// FileSys: the file-system calls that the vault storage, backups, restore and
// the commands make, behind one interface so that tests can fail any single
// call.
//
// Each call is one system call's worth of work and reports failure as the
// errno value of <cerrno> (EINTR included: callers that must repeat an
// interrupted call do so themselves). Nothing here retries, follows a policy
// or looks at what a file holds. Descriptors are plain integers owned by the
// caller, who closes each one exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quillory::platform {

// An errno value (EIO, ENOENT, ...); never 0.
using SysError = int;

template <class T>
using SysResult = Result<T, SysError>;

// The flags of open(). Without WriteOnly a file is opened for reading only.
enum class OpenFlag : std::uint16_t {
  WriteOnly = 1u << 0,
  Create = 1u << 1,
  Exclusive = 1u << 2,  // with Create: fail with EEXIST if anything, a link included, has the name
  Truncate = 1u << 3,
  NoFollow = 1u << 4,   // a symbolic link as the last component fails with ELOOP
  NonBlock = 1u << 5,   // never wait on a FIFO or a device
  Directory = 1u << 6,  // fail with ENOTDIR unless it is a directory
  CloseOnExec = 1u << 7,
};

class OpenFlags {
 public:
  constexpr OpenFlags() = default;
  constexpr OpenFlags(OpenFlag flag) : bits_(static_cast<std::uint16_t>(flag)) {}  // NOLINT: a flag is a set
  constexpr bool has(OpenFlag flag) const { return (bits_ & static_cast<std::uint16_t>(flag)) != 0; }
  friend constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
    OpenFlags r;
    r.bits_ = static_cast<std::uint16_t>(a.bits_ | b.bits_);
    return r;
  }
  friend constexpr bool operator==(OpenFlags, OpenFlags) = default;

 private:
  std::uint16_t bits_ = 0;
};

constexpr OpenFlags operator|(OpenFlag a, OpenFlag b) {
  return OpenFlags(a) | OpenFlags(b);
}

// Open for reading only: the absence of WriteOnly.
inline constexpr OpenFlags kReadOnly{};

enum class FileKind : std::uint8_t { Regular, Directory, Symlink, Other };

struct FileStat {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits only (07777)
};

class FileSys {
 public:
  virtual ~FileSys() = default;

  // A new descriptor. `mode` is used only when the call creates the file and
  // is reduced by the umask as usual.
  [[nodiscard]] virtual SysResult<int> open(const std::filesystem::path& path, OpenFlags flags,
                                            std::uint32_t mode = 0) = 0;
  // Up to out.size() bytes; 0 at the end of the file.
  [[nodiscard]] virtual SysResult<std::size_t> read(int fd, std::span<std::uint8_t> out) = 0;
  // Up to data.size() bytes; a short count is not an error.
  [[nodiscard]] virtual SysResult<std::size_t> write(int fd, std::span<const std::uint8_t> data) = 0;
  // Forces the descriptor's data and metadata to the storage device. On a
  // directory's descriptor it makes the directory's entries durable.
  [[nodiscard]] virtual SysResult<void> full_fsync(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> close(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> rename(const std::filesystem::path& from,
                                               const std::filesystem::path& to) = 0;
  // As rename, but only while nothing (a dangling link included) has the
  // name `to`: EEXIST otherwise, and nothing changes.
  [[nodiscard]] virtual SysResult<void> rename_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) = 0;
  // Follows a symbolic link, as chmod(2) does.
  [[nodiscard]] virtual SysResult<void> chmod(const std::filesystem::path& path, std::uint32_t mode) = 0;
  // The mode of the file behind an open descriptor: of what was opened,
  // whatever has its name by now.
  [[nodiscard]] virtual SysResult<void> fchmod(int fd, std::uint32_t mode) = 0;
  [[nodiscard]] virtual SysResult<void> unlink(const std::filesystem::path& path) = 0;
  // Never follows a symbolic link in the last component.
  [[nodiscard]] virtual SysResult<FileStat> lstat(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual SysResult<FileStat> fstat(int fd) = 0;
  // One directory; its parent must exist.
  [[nodiscard]] virtual SysResult<void> mkdir(const std::filesystem::path& path, std::uint32_t mode) = 0;
  // The entry names of a directory, "." and ".." left out, in the order the
  // listing gives them. Names are raw bytes and need not be UTF-8.
  [[nodiscard]] virtual SysResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) = 0;
  // Absolute, with every symbolic link resolved and "." and ".." removed;
  // fails when the path does not exist.
  [[nodiscard]] virtual SysResult<std::filesystem::path> realpath(const std::filesystem::path& path) = 0;
  // Copies the whole content of `from` (read from its start) into `to` (a
  // descriptor open for writing, normally empty): a clone of the data where
  // the file system can share it, a kernel-side copy or plain reads and
  // writes otherwise.
  [[nodiscard]] virtual SysResult<void> copy_file(int from, int to) = 0;
  // flock(LOCK_EX | LOCK_NB): the open file behind `fd` takes its file's
  // exclusive advisory lock if no other open file holds it, and never waits:
  // EWOULDBLOCK while another holds it (callers that wait poll, so that
  // their wait can be bounded and given up). Locks belong to open files, not
  // to processes: two descriptors opened separately exclude each other even
  // within one process. The lock ends with unlock, or when the last
  // descriptor of that open file is closed (at the latest when its process
  // ends).
  [[nodiscard]] virtual SysResult<void> try_lock_exclusive(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> unlock(int fd) = 0;
};

}  // namespace quillory::platform
