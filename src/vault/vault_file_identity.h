// Which vault file a session was opened from: its bytes, told by their
// BLAKE2b-256 digest.
//
// A session is installed only while vault.json still holds the bytes it was
// opened from (src/commands/locking.md, rule 18). Nothing about the file's
// name or metadata can tell: a writer that renames a new file into place
// shows another inode, but one that overwrites the file where it is (a copy
// onto it, `rsync --inplace`) keeps the inode and the size and can put the
// modification time back to the nanosecond; the change time moves with every
// chmod, the unlock's own included. The bytes are what the session's key
// must open, so the bytes are compared. The file is sealed, so its digest
// tells nothing of what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "vault/vault_error.h"

namespace quillory::vault {

using VaultFileDigest = std::array<std::uint8_t, 32>;

struct VaultFileIdentity {
  std::uint64_t size = 0;
  VaultFileDigest digest{};
  friend bool operator==(const VaultFileIdentity&, const VaultFileIdentity&) = default;
};

// The identity of the vault file whose bytes these are.
[[nodiscard]] VaultFileIdentity vault_file_identity_of(std::span<const std::uint8_t> bytes) noexcept;

// The identity of the bytes that the file named vault.json holds now, read
// again to its end (a file over 32 MiB is no vault: nullopt, as for nothing,
// or nothing regular, at the name). Io when it cannot be read. Meaningful
// only under the data directory's lock, while no writer of this program is
// between its steps; it reads in small steps, so a file of 32 MiB costs no
// buffer of its size.
[[nodiscard]] Result<std::optional<VaultFileIdentity>, VaultError> current_vault_file_identity(
    platform::FileSys& files, const std::filesystem::path& data_dir);

}  // namespace quillory::vault
