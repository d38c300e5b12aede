#include "vault/vault_file_identity.h"

#include <sodium.h>

#include <cerrno>
#include <vector>

#include "vault/durable_write.h"
#include "vault/file_io.h"
#include "vault/header.h"
#include "vault/sodium_setup.h"

namespace quillory::vault {

using platform::FileKind;
using platform::OpenFlag;

static_assert(sizeof(VaultFileDigest) == crypto_generichash_BYTES);

namespace {

constexpr std::size_t kReadStep = 64 * 1024;

using NoVaultFile = std::optional<VaultFileIdentity>;

}  // namespace

VaultFileIdentity vault_file_identity_of(std::span<const std::uint8_t> bytes) noexcept {
  prepare_sodium();
  VaultFileIdentity identity{.size = bytes.size()};
  // Unkeyed BLAKE2b cannot fail for a digest of its default length.
  (void)crypto_generichash(identity.digest.data(), identity.digest.size(), bytes.data(), bytes.size(),
                           nullptr, 0);
  return identity;
}

Result<std::optional<VaultFileIdentity>, VaultError> current_vault_file_identity(
    platform::FileSys& files, const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kVaultFileName;
  auto st = files.lstat(path);
  if (!st.ok()) {
    if (st.error() == ENOENT) return NoVaultFile();
    return err(VaultError::Io);
  }
  if (st->kind != FileKind::Regular || st->size > kMaxVaultFileBytes) return NoVaultFile();

  // As the unlock read it: never through a link swapped in since the lstat,
  // never waiting on a FIFO.
  auto fd = open_retrying(files, path, OpenFlag::NoFollow | OpenFlag::NonBlock | OpenFlag::CloseOnExec);
  if (!fd.ok()) {
    if (fd.error() == ENOENT || fd.error() == ELOOP) return NoVaultFile();
    return err(VaultError::Io);
  }
  ScopedFd file(files, *fd);
  auto opened = files.fstat(file.get());
  if (!opened.ok()) return err(VaultError::Io);
  if (opened->kind != FileKind::Regular) return NoVaultFile();

  prepare_sodium();
  crypto_generichash_state state;
  (void)crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  std::vector<std::uint8_t> step(kReadStep);
  std::uint64_t size = 0;
  for (;;) {
    auto n = files.read(file.get(), step);
    if (!n.ok()) {
      if (n.error() == EINTR) continue;
      return err(VaultError::Io);
    }
    if (*n == 0) break;
    size += *n;
    if (size > kMaxVaultFileBytes) return NoVaultFile();
    (void)crypto_generichash_update(&state, step.data(), *n);
  }
  VaultFileIdentity identity{.size = size};
  (void)crypto_generichash_final(&state, identity.digest.data(), identity.digest.size());
  if (!file.close().ok()) return err(VaultError::Io);
  return std::optional<VaultFileIdentity>(identity);
}

}  // namespace quillory::vault
