// VaultError: every failure of the vault's storage and of the session
// commands, each with its fixed camelCase code and English message.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::vault {

// The table below has one row per enumerator, in this same order, so a new enumerator needs its
// row added at the same position.
enum class VaultError : std::uint8_t {
  PasswordTooShort,
  ParamsRejected,
  AuthFailed,
  AlreadyExists,
  NotFound,
  Locked,
  Damaged,
  InvalidData,
  BackupCleanupFailed,
  NewBackupFailed,
  Io,
  Randomness,
  Encrypt,
  Kdf,
  HomeUnavailable,
  VaultBusy,
  DataDirLinked,
};

// Each row holds the enumerator, its debug name, its camelCase code and its English message. The
// three accessors below read those fields through error_row. No message carries any value from the
// failing call.
inline constexpr ErrorRow<VaultError> kVaultErrors[] = {
    {VaultError::PasswordTooShort, "PasswordTooShort", "passwordTooShort",
     "master password must be at least 12 characters"},
    {VaultError::ParamsRejected, "ParamsRejected", "paramsRejected",
     "key derivation parameters are not allowed"},
    {VaultError::AuthFailed, "AuthFailed", "authFailed", "could not unlock the vault"},
    {VaultError::AlreadyExists, "AlreadyExists", "alreadyExists", "a vault already exists"},
    {VaultError::NotFound, "NotFound", "notFound", "no vault file"},
    {VaultError::Locked, "Locked", "locked", "vault is locked"},
    {VaultError::Damaged, "Damaged", "damaged", "vault file is damaged"},
    {VaultError::InvalidData, "InvalidData", "invalidData", "vault data is invalid"},
    {VaultError::BackupCleanupFailed, "BackupCleanupFailed", "backupCleanupFailed",
     "the master password was changed, but old backups could not be deleted"},
    {VaultError::NewBackupFailed, "NewBackupFailed", "newBackupFailed",
     "the master password was changed, but the new vault could not be backed up"},
    {VaultError::Io, "Io", "io", "could not access the vault file"},
    {VaultError::Randomness, "Randomness", "randomness", "randomness failed"},
    {VaultError::Encrypt, "Encrypt", "encrypt", "encryption failed"},
    {VaultError::Kdf, "Kdf", "kdf", "key derivation failed"},
    {VaultError::HomeUnavailable, "HomeUnavailable", "homeUnavailable", "home directory is unavailable"},
    {VaultError::VaultBusy, "VaultBusy", "vaultBusy", "another process is writing the vault; try again"},
    {VaultError::DataDirLinked, "DataDirLinked", "dataDirLinked",
     "the vault folder is a symbolic link; only a real folder is used"},
};
// Checked at compile time, so a table whose rows fall out of enumerator order does not build.
static_assert(rows_in_value_order(kVaultErrors));

// The stable camelCase code for `e` (PasswordTooShort gives "passwordTooShort"). It is constexpr,
// so it can be used in constant expressions.
constexpr std::string_view error_code(VaultError e) {
  return error_row(kVaultErrors, e).code;
}
// The fixed English sentence for `e`, taken from the same row as its code.
constexpr std::string_view error_message(VaultError e) {
  return error_row(kVaultErrors, e).message;
}
// The enumerator's own spelling, for logs, from the row's name field.
constexpr std::string_view vault_error_debug(VaultError e) {
  return error_row(kVaultErrors, e).name;
}

}  // namespace quillory::vault
