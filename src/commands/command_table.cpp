// The command table: every command the page may call, where it runs, and
// its body. Names are matched whole and case-sensitively.
#include <array>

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

// clang-format off
constexpr std::array kCommands = {
    // Session (worker pool: key derivations and file writes).
    CommandEntry{"vault_exists",           kWorker, vault_exists},
    CommandEntry{"create_vault",           kWorker, create_vault},
    CommandEntry{"unlock",                 kWorker, unlock},
    CommandEntry{"lock",                   kWorker, lock},
    CommandEntry{"save_vault",             kWorker, save_vault},
    CommandEntry{"change_master_password", kWorker, change_master_password},
    // Backup and restore (main thread: file panels).
    CommandEntry{"backup_vault_now",       kMain,   backup_vault_now},
    CommandEntry{"restore_vault_pick",     kMain,   restore_vault_pick},
    CommandEntry{"restore_vault_apply",    kMain,   restore_vault_apply},
    CommandEntry{"restore_vault_dismiss",  kMain,   restore_vault_dismiss},
    // Import (main thread: file panel).
    CommandEntry{"import_csv_pick",        kMain,   import_csv_pick},
    CommandEntry{"import_csv_delete",      kMain,   import_csv_delete},
    // Generator and clipboard (main thread).
    CommandEntry{"generate_password",      kMain,   generate_password},
    CommandEntry{"copy_to_clipboard",      kMain,   copy_to_clipboard},
    // Fingerprint unlock (worker pool: the prompt blocks its thread).
    CommandEntry{"unlock_with_biometrics", kWorker, unlock_with_biometrics},
    CommandEntry{"enable_biometrics",      kWorker, enable_biometrics},
    CommandEntry{"disable_biometrics",     kWorker, disable_biometrics},
    CommandEntry{"biometrics_status",      kWorker, biometrics_status},
};
// clang-format on

}  // namespace

std::span<const CommandEntry> command_table() noexcept {
  return kCommands;
}

}  // namespace quillory::commands
