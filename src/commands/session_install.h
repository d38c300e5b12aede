// Installing a session opened from vault.json (an unlock, a fingerprint
// unlock, a creation), only while vault.json still holds the bytes it opened.
//
// A session holds the key of the file it was opened from. Installed after
// another write replaced that file or wrote over it (a restore, a change of
// the master password, another copy of the program, a copy made onto the
// file in place), its next save would seal the old vault under the old key
// over the new file and undo that write. So the install reads the file again
// under the data directory's lock, where no writer of the program is between
// its steps, and installs nothing when its bytes have changed: the call
// answers as a lock would, and the next unlock opens the file that is
// there. The order is that of src/commands/locking.md: the data directory's
// lock, then the session mutex.
#pragma once

#include "commands/app_state.h"
#include "commands/arrival_guard.h"
#include "platform/result.h"
#include "vault/open_vault.h"
#include "vault/session_key.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::commands {

// Takes the data directory's lock (bounded as `env.lock_wait` says, and given
// up as soon as `arrival` sees a lock), compares the bytes of vault.json with
// `opened`, installs `session` unless `arrival` sees a lock then
// (install_session_unless_locked), and releases. `session`
// is wiped whenever it is not installed; `opened` (up to 32 MiB) goes with
// the call. Locked when a lock came or vault.json no longer holds the bytes
// opened; Io when it cannot be read again; otherwise what taking the lock
// answers (VaultBusy: another process kept it for the whole wait).
[[nodiscard]] Result<void, vault::VaultError> install_session_for_file(AppState& state, vault::StorageEnv env,
                                                                       vault::SessionKey session,
                                                                       vault::VaultFileIdentity opened,
                                                                       const ArrivalGuard& arrival);

}  // namespace quillory::commands
