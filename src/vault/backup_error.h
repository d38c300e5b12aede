// BackupError: the failures of the backup and restore commands, each with
// its fixed camelCase code and English message.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::vault {

// The enumerators' order is the table's order below: a new failure gets its row at the same place
// in kBackupErrors, or the static_assert stops the build.
enum class BackupError : std::uint8_t {
  BackupCancelled,
  BackupFailed,
  RestoreCancelled,
  LiveVault,
  RestoreTooLarge,
  RestoreNotVault,
  RestoreFailed,
  RestoreNotPicked,
  VaultBusy,
  Locked,
};

// Each row holds the enumerator, its name as written, its camelCase code and the English message
// shown for it.
inline constexpr ErrorRow<BackupError> kBackupErrors[] = {
    {BackupError::BackupCancelled, "BackupCancelled", "backupCancelled", "no file was chosen"},
    {BackupError::BackupFailed, "BackupFailed", "backupFailed", "the backup could not be saved"},
    {BackupError::RestoreCancelled, "RestoreCancelled", "restoreCancelled", "no file was chosen"},
    {BackupError::LiveVault, "LiveVault", "liveVault", "choose a different file"},
    {BackupError::RestoreTooLarge, "RestoreTooLarge", "restoreTooLarge", "the file is larger than 32 MiB"},
    {BackupError::RestoreNotVault, "RestoreNotVault", "restoreNotVault", "this file is not a Quillory vault"},
    {BackupError::RestoreFailed, "RestoreFailed", "restoreFailed", "the vault could not be restored"},
    {BackupError::RestoreNotPicked, "RestoreNotPicked", "restoreNotPicked",
     "no backup is waiting to be restored"},
    {BackupError::VaultBusy, "VaultBusy", "vaultBusy", "another process is writing the vault; try again"},
    {BackupError::Locked, "Locked", "locked", "vault is locked"},
};
// Checked at compile time: a table that rows_in_value_order rejects stops the build.
static_assert(rows_in_value_order(kBackupErrors));

// The row's camelCase code, e.g. VaultBusy gives "vaultBusy"; being constexpr, it also works in
// constant expressions.
constexpr std::string_view error_code(BackupError e) {
  return error_row(kBackupErrors, e).code;
}
// The English text, e.g. RestoreTooLarge gives "the file is larger than 32 MiB".
constexpr std::string_view error_message(BackupError e) {
  return error_row(kBackupErrors, e).message;
}

}  // namespace quillory::vault
