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

constexpr std::array kCommands = {
    // Session (worker pool: key derivations and file writes).
    CommandSpec{"vault_exists", kWorker, vault_exists}, CommandSpec{"create_vault", kWorker, create_vault},
    CommandSpec{"unlock", kWorker, unlock}, CommandSpec{"lock", kWorker, lock},
    CommandSpec{"save_vault", kWorker, save_vault},
    CommandSpec{"change_master_password", kWorker, change_master_password},
    // Backup and restore (main thread: file panels).
    CommandSpec{"backup_vault_now", kMain, backup_vault_now},
    CommandSpec{"restore_vault_pick", kMain, restore_vault_pick},
    CommandSpec{"restore_vault_apply", kMain, restore_vault_apply},
    CommandSpec{"restore_vault_dismiss", kMain, restore_vault_dismiss},
    // Import (main thread: file panel).
    CommandSpec{"import_csv_pick", kMain, import_csv_pick},
    CommandSpec{"import_csv_delete", kMain, import_csv_delete},
    // Generator and clipboard (main thread).
    CommandSpec{"generate_password", kMain, generate_password},
    CommandSpec{"copy_to_clipboard", kMain, copy_to_clipboard},
    // Fingerprint unlock (worker pool: the prompt blocks its thread).
    CommandSpec{"unlock_with_biometrics", kWorker, unlock_with_biometrics},
    CommandSpec{"enable_biometrics", kWorker, enable_biometrics},
    CommandSpec{"disable_biometrics", kWorker, disable_biometrics},
    CommandSpec{"biometrics_status", kWorker, biometrics_status},
};

}  // namespace

std::span<const CommandSpec> command_table() noexcept {
  return kCommands;
}

}  // namespace quillory::commands
