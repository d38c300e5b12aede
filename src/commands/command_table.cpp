// The command table: every command the page may call, where it runs, its
// body and the argument keys the body reads. Names are matched whole and
// case-sensitively.
#include <array>
#include <span>
#include <string_view>

#include "commands/backup_commands.h"
#include "commands/biometric_commands.h"
#include "commands/change_master_password.h"
#include "commands/dispatcher.h"
#include "commands/import_commands.h"
#include "commands/session_commands.h"
#include "commands/tool_commands.h"

namespace quillory::commands {

namespace {

constexpr auto kWorker = RunsOn::WorkerPool;
constexpr auto kMain = RunsOn::MainThread;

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
    CommandEntry{"vault_exists",           kWorker, vault_exists,           kNone},
    CommandEntry{"create_vault",           kWorker, create_vault,           kMasterPassword},
    CommandEntry{"unlock",                 kWorker, unlock,                 kMasterPassword},
    // (main thread: counted at once, ahead of every call queued behind busy
    // workers; it only moves counts, wipes and clears the clipboard)
    CommandEntry{"lock",                   kMain,   lock,                   kNone},
    CommandEntry{"save_vault",             kWorker, save_vault,             kSaveVault},
    CommandEntry{"change_master_password", kWorker, change_master_password, kChangeMasterPassword},
    // Backup and restore (main thread: file panels).
    CommandEntry{"backup_vault_now",       kMain,   backup_vault_now,       kNone},
    CommandEntry{"restore_vault_pick",     kMain,   restore_vault_pick,     kNone},
    CommandEntry{"restore_vault_dismiss",  kMain,   restore_vault_dismiss,  kNone},
    // (worker pool: it may wait for another process's write of the vault,
    // which the main thread never does)
    CommandEntry{"restore_vault_apply",    kWorker, restore_vault_apply,    kNone},
    // Import (main thread: file panel).
    CommandEntry{"import_csv_pick",        kMain,   import_csv_pick,        kNone},
    CommandEntry{"import_csv_delete",      kMain,   import_csv_delete,      kNone},
    // Generator and clipboard (main thread).
    CommandEntry{"generate_password",      kMain,   generate_password,      kGeneratePassword},
    CommandEntry{"copy_to_clipboard",      kMain,   copy_to_clipboard,      kCopyToClipboard},
    // Fingerprint unlock (worker pool: the prompt blocks its thread).
    CommandEntry{"unlock_with_biometrics", kWorker, unlock_with_biometrics, kNone},
    CommandEntry{"enable_biometrics",      kWorker, enable_biometrics,      kEnableBiometrics},
    CommandEntry{"disable_biometrics",     kWorker, disable_biometrics,     kNone},
    CommandEntry{"biometrics_status",      kWorker, biometrics_status,      kNone},
};
// clang-format on

}  // namespace

std::span<const CommandEntry> command_table() noexcept {
  return kCommands;
}

}  // namespace quillory::commands
