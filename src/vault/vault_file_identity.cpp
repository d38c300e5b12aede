/*
 * Decides whether vault.json still holds exactly the bytes a session was unlocked from. It lstats
 * the name, opens it without following links or blocking, fstats the open file, and compares its
 * contents step by step with the kept copy. An absent or non-regular file, another size, a link
 * met at open time or any differing byte gives false; stat, open, read or close failures give Io.
 */
#include "vault/vault_file_identity.h"

#include <cerrno>
#include <cstring>
#include <span>

#include "vault/durable_write.h"
#include "vault/file_io.h"

namespace quillory::vault {

using platform::FileKind;
using platform::OpenFlag;

namespace {

// Only one buffer of this size is allocated, never a second copy of the whole file.
constexpr std::size_t kReadStep = 64 * 1024;

}  // namespace

Result<bool, VaultError> vault_file_holds(platform::FileSys& files, const std::filesystem::path& data_dir,
                                          const VaultFileIdentity& opened) {
  const std::filesystem::path path = data_dir / kVaultFileName;
  const std::span<const std::uint8_t> expected(opened.bytes);
  auto st = files.lstat(path);
  if (!st.ok()) {
    if (st.error() == ENOENT) return false;
    return err(VaultError::Io);
  }
  // A file of another length cannot match, so no read is made: opened 1000 bytes, now 1001, gives
  // false.
  if (st->kind != FileKind::Regular || st->size != expected.size()) return false;

  // As the unlock read it: never through a link swapped in since the lstat,
  // never waiting on a FIFO.
  auto fd = open_retrying(files, path, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!fd.ok()) {
    // ELOOP from NoFollow means a link took the name after the lstat; like a vanished file, that
    // is a mismatch, not an I/O failure.
    if (fd.error() == ENOENT || fd.error() == ELOOP) return false;
    return err(VaultError::Io);
  }
  ScopedFd file(files, *fd);
  auto now = files.fstat(file.get());
  if (!now.ok()) return err(VaultError::Io);
  // Checks what was actually opened, since the name may have changed between the lstat and the
  // open.
  if (now->kind != FileKind::Regular) return false;

  std::vector<std::uint8_t> step(kReadStep);
  std::size_t compared = 0;
  for (;;) {
    auto n = files.read(file.get(), step);
    if (!n.ok()) {
      if (n.error() == EINTR) continue;
      return err(VaultError::Io);
    }
    if (*n == 0) break;
    // Keeps memcmp inside `expected` and catches growth since the stat: expected 100, compared 80,
    // a read of 30 exceeds the 20 left.
    if (*n > expected.size() - compared) return false;  // longer than the bytes opened
    if (std::memcmp(step.data(), expected.data() + compared, *n) != 0) return false;
    compared += *n;
  }
  if (!file.close().ok()) return err(VaultError::Io);
  // A file that shrank since the stat ends with compared below expected.size(), so false.
  return compared == expected.size();
}

}  // namespace quillory::vault
