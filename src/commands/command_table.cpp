// The command table: every command the page may call, where it runs, how it
// answers to a lock, its body and the argument keys the body reads. Names
// are matched whole and case-sensitively.
#include <array>
#include <span>
#include <string_view>

#include "biometrics/biometric_error.h"
#include "clipboard/clipboard_error.h"
#include "commands/app_error.h"
#include "commands/backup_commands.h"
#include "commands/biometric_commands.h"
#include "commands/change_master_password.h"
#include "commands/dispatcher.h"
#include "commands/import_commands.h"
#include "commands/session_commands.h"
#include "commands/tool_commands.h"
#include "csv_import/import_error.h"
#include "vault/backup_error.h"
#include "vault/vault_error.h"

namespace quillory::commands {

namespace {

constexpr auto kWorker = RunsOn::WorkerPool;
constexpr auto kMain = RunsOn::MainThread;

// The lock's column (src/commands/locking.md, "The lock's rule"). A command
// that acts on the session or on anything outside the process (the vault
// file, a backup, the clipboard, the fingerprint reader, the keyring, a CSV
// file) answers to the lock, with the Locked row of its own error table.
template <auto kLockedRow>
nlohmann::json locked_row() {
  return app_error(kLockedRow);
}
nlohmann::json import_locked_row() {
  return app_error(csv_import::ImportError(csv_import::ImportErrorKind::Locked));
}
constexpr auto kVaultLocked = WhenLocked::answers_locked(locked_row<vault::VaultError::Locked>);
constexpr auto kBackupLocked = WhenLocked::answers_locked(locked_row<vault::BackupError::Locked>);
constexpr auto kImportLocked = WhenLocked::answers_locked(import_locked_row);
constexpr auto kClipboardLocked = WhenLocked::answers_locked(locked_row<clipboard::ClipboardError::Locked>);
constexpr auto kFingerprintLocked =
    WhenLocked::answers_locked(locked_row<biometrics::BiometricError::Locked>);
// One that goes on after a lock says why beside its entry.
constexpr auto kGoesOn = WhenLocked::goes_on();

// The argument keys, in reading order (see command_args.h for their types).
constexpr std::span<const std::string_view> kNone;
constexpr std::string_view kMasterPassword[] = {"masterPassword"};
constexpr std::string_view kSaveVault[] = {"vault"};
constexpr std::string_view kChangeMasterPassword[] = {"oldPassword", "newPassword"};
constexpr std::string_view kGeneratePassword[] = {"length", "lower",   "upper",
                                                  "digits", "symbols", "excludeAmbiguous"};
constexpr std::string_view kCopyToClipboard[] = {"text", "clearAfterSeconds"};
constexpr std::string_view kEnableBiometrics[] = {"reauthDays"};

// clang-format off
constexpr std::array kCommands = {
    // Session (worker pool: key derivations and file writes).
    // (goes on: it only looks whether the file is there)
    CommandEntry{"vault_exists",           kWorker, kGoesOn,            vault_exists,           kNone},
    CommandEntry{"create_vault",           kWorker, kVaultLocked,       create_vault,           kMasterPassword},
    CommandEntry{"unlock",                 kWorker, kVaultLocked,       unlock,                 kMasterPassword},
    // (main thread: counted at once, ahead of every call queued behind busy
    // workers; it only moves counts, wipes and clears the clipboard, and no
    // lock may refuse another)
    CommandEntry{"lock",                   kMain,   kGoesOn,            lock,                   kNone},
    CommandEntry{"save_vault",             kWorker, kVaultLocked,       save_vault,             kSaveVault},
    CommandEntry{"change_master_password", kWorker, kVaultLocked,       change_master_password, kChangeMasterPassword},
    // Backup and restore (main thread: file panels).
    CommandEntry{"backup_vault_now",       kMain,   kBackupLocked,      backup_vault_now,       kNone},
    CommandEntry{"restore_vault_pick",     kMain,   kBackupLocked,      restore_vault_pick,     kNone},
    // (goes on: it only forgets the pending file, as the lock itself does)
    CommandEntry{"restore_vault_dismiss",  kMain,   kGoesOn,            restore_vault_dismiss,  kNone},
    // (worker pool: it may wait for another process's write of the vault,
    // which the main thread never does)
    CommandEntry{"restore_vault_apply",    kWorker, kBackupLocked,      restore_vault_apply,    kNone},
    // Import (main thread: file panel).
    CommandEntry{"import_csv_pick",        kMain,   kImportLocked,      import_csv_pick,        kNone},
    // (goes on: asked for while unlocked, it takes a file of passwords in
    // clear text off the disk, which is safer done than left after a lock;
    // it keeps nothing, and a failed one keeps the path for another try
    // only through the call's guard)
    CommandEntry{"import_csv_delete",      kMain,   kGoesOn,            import_csv_delete,      kNone},
    // Generator and clipboard (main thread).
    // (goes on: it makes a password for its reply and touches nothing else)
    CommandEntry{"generate_password",      kMain,   kGoesOn,            generate_password,      kGeneratePassword},
    CommandEntry{"copy_to_clipboard",      kMain,   kClipboardLocked,   copy_to_clipboard,      kCopyToClipboard},
    // Fingerprint unlock (worker pool: the prompt blocks its thread).
    CommandEntry{"unlock_with_biometrics", kWorker, kFingerprintLocked, unlock_with_biometrics, kNone},
    CommandEntry{"enable_biometrics",      kWorker, kFingerprintLocked, enable_biometrics,      kEnableBiometrics},
    // (goes on: it only takes the stored key and its items off the keyring
    // and resets the count, which a lock must not leave undone; it opens no
    // prompt of ours and needs no session)
    CommandEntry{"disable_biometrics",     kWorker, kGoesOn,            disable_biometrics,     kNone},
    // (goes on: it reads the keyring's items and asks whether a reader is
    // there; it changes nothing and opens no prompt)
    CommandEntry{"biometrics_status",      kWorker, kGoesOn,            biometrics_status,      kNone},
};
// clang-format on

}  // namespace

std::span<const CommandEntry> command_table() noexcept {
  return kCommands;
}

}  // namespace quillory::commands
