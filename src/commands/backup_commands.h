// The backup and restore commands, all working on the encrypted file alone,
// so they need no session:
//
//   backup_vault_now       a byte copy of vault.json to a path chosen in a
//                          save panel (never the live vault itself)
//   restore_vault_pick     a vault file chosen in an open panel, checked and
//                          kept as the pending restore
//   restore_vault_apply    checks the pending file again, locks, keeps a
//                          safety copy of vault.json and puts the chosen
//                          file's bytes in its place
//   restore_vault_dismiss  forgets the pending file
//
// The two with a panel open it on the main thread and do their file work
// after it on the worker pool (panel_file_work.h), so that no lock waits
// for a slow disk; a lock that comes after the call arrived makes them
// answer "locked" by their commit step and keep nothing (no copy, no
// pending file), while a copy whose write has begun finishes.
// restore_vault_apply runs on the worker pool whole, as it may wait for
// another process's write of the vault; restore_vault_dismiss touches no
// file.
//
// No application-state mutex is held while a panel is open
// (src/commands/locking.md). The chosen file
// is never followed through a link nor waited on (a FIFO): it is opened
// without following links and without blocking, and the opened descriptor
// is checked again. Failures answer their BackupError; once an apply has
// passed its candidate check the program is locked, and every later failure
// answers "restoreFailed", except "vaultBusy" when another process kept the
// data directory for the whole wait (the vault file is then unchanged).
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void backup_vault_now(CommandCall& call);
void restore_vault_pick(CommandCall& call);
void restore_vault_apply(CommandCall& call);
void restore_vault_dismiss(CommandCall& call);

}  // namespace quillory::commands
