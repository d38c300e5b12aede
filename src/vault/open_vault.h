// Opening the vault: vault.json to a migrated, validated Vault, and with the
// master password to a new unlocked session.
//
// The password road (open_vault_with_password) reads the file, tightens the
// modes of the data directory, the file and the backups, parses the header,
// derives the key and decrypts. The key road (the Touch ID unlock, the
// history read of write_vault) calls read_vault_file, parse_vault_header and
// decrypt_vault (or decrypt_vault_in_place) itself. Every Vault that leaves here has schema 2 and obeys
// validate_vault; no partial result is ever returned, and nothing on disk
// changes except the modes that tighten_permissions sets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/file_sys.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/header.h"
#include "vault/records.h"
#include "vault/session_key.h"
#include "vault/vault_error.h"
#include "vault/vault_file_identity.h"

namespace quillory::vault {

// The bytes of dataDir/vault.json: NotFound, Io, or Damaged (not a regular
// file, a symbolic link included, or over 32 MiB).
[[nodiscard]] Result<std::vector<std::uint8_t>, VaultError> read_vault_file(
    platform::FileSys& files, const std::filesystem::path& data_dir);

// Data directory 0700, vault.json 0600, backups 0700 and each listed backup
// 0600. Links are never followed: a link named like a backup is skipped.
// Io, or Damaged when "backups" exists and is not a real directory.
[[nodiscard]] Result<void, VaultError> tighten_permissions(platform::FileSys& files,
                                                           const std::filesystem::path& data_dir);

struct OpenedVault {
  SessionKey session;
  Vault vault;
  VaultFileIdentity file;  // the bytes it was opened from
};

// The caller owns and wipes its copy of the password.
[[nodiscard]] Result<OpenedVault, VaultError> open_vault_with_password(platform::FileSys& files,
                                                                       const std::filesystem::path& data_dir,
                                                                       std::string_view password);

// Damaged (short ciphertext, malformed text), AuthFailed or InvalidData.
[[nodiscard]] Result<Vault, VaultError> decrypt_vault(const VaultKey& key, const DecodedHeader& header);

// As decrypt_vault, with the same results, but the ciphertext is opened in
// the header's own buffer instead of a second one of the vault's size; that
// buffer is wiped and freed before this returns, whatever the outcome.
[[nodiscard]] Result<Vault, VaultError> decrypt_vault_in_place(const VaultKey& key, DecodedHeader& header);

// Moves the legacy members of schema-1 entries into their lists and sets the
// schema to 2. A legacy projectId or url is appended unless it is empty or
// already listed.
void migrate_schema_1(Vault& vault);

}  // namespace quillory::vault
