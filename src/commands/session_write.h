// What a write for the unlocked session takes, in the order of
// src/commands/locking.md: first the data directory's lock, waited for
// without any mutex and given up as soon as the session ends (every lock
// moves the session's generation on); then, for a few steps under the
// session mutex, a copy of the session, if it is still the one that the
// write began with. The write seals with that copy and wipes it before its
// disk work, asks once more just before the disk changes, and never holds
// the session mutex across any of it. A write whose session ended meanwhile
// writes nothing and answers Locked. Every look is the call's ArrivalGuard,
// bound to the session the write began with.
#pragma once

#include "commands/app_state.h"
#include "commands/arrival_guard.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/data_dir_lock.h"
#include "vault/session_key.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::commands {

// The call's guard bound to the unlocked session, unless a lock has begun
// since the call arrived (noted on the main thread before any queue);
// Locked then, or when no session is installed: a write made before a lock
// answers locked however long it waited for a worker. A session that
// replaced another without a lock (a master-password change) serves a write
// that arrived before it, as it serves every later one.
[[nodiscard]] Result<ArrivalGuard, vault::VaultError> session_at_arrival(AppState& state,
                                                                         const ArrivalGuard& arrival);

// A copy of the session `write` is bound to, taken under the session mutex;
// Locked when that session has ended. The caller wipes it as soon as it is
// done with the key (wipe_session_key).
[[nodiscard]] Result<vault::SessionKey, vault::VaultError> copy_session(AppState& state,
                                                                        const ArrivalGuard& write);

// The session's key alone, as copy_session takes it, in a block of its own.
[[nodiscard]] Result<VaultKeyBox, vault::VaultError> copy_session_key(AppState& state,
                                                                      const ArrivalGuard& write);

// Records in the session `write` is bound to, if it is still installed,
// that its backup of the previous file has been taken.
void note_backup_taken(AppState& state, const ArrivalGuard& write) noexcept;

struct SessionWrite {
  vault::DataDirLock dir;
  vault::SessionKey session;  // a copy, wiped by the caller before its disk work
};

// Both steps for a write bound to its session (`write`, from
// session_at_arrival), with `env` made to give up with it: the data
// directory's lock, then the copy. Locked when the session ended, else what
// taking the lock answers.
[[nodiscard]] Result<SessionWrite, vault::VaultError> hold_for_session_write(AppState& state,
                                                                             vault::StorageEnv& env,
                                                                             const ArrivalGuard& write);

}  // namespace quillory::commands
