// What a write for the unlocked session takes, in the order of
// src/commands/locking.md: first the data directory's lock, waited for
// without any mutex and given up as soon as the session ends (every lock
// moves the session's generation on); then, for a few steps under the
// session mutex, a copy of the session, if it is still the one that the
// write began with. The write seals with that copy and wipes it before its
// disk work, asks once more just before the disk changes, and never holds
// the session mutex across any of it. A write whose session ended meanwhile
// writes nothing and answers Locked.
#pragma once

#include <cstdint>

#include "commands/app_state.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"
#include "vault/data_dir_lock.h"
#include "vault/session_key.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::commands {

// The generation of the unlocked session; Locked when there is none.
[[nodiscard]] Result<std::uint64_t, vault::VaultError> unlocked_session_generation(AppState& state);

// The generation of the unlocked session, unless a lock has begun since the
// call arrived (`locks_at_arrival`, noted on the main thread before any
// queue); Locked then, or when no session is installed: a write made before
// a lock answers locked however long it waited for a worker. A session that
// replaced another without a lock (a master-password change) serves a write
// that arrived before it, as it serves every later one.
[[nodiscard]] Result<std::uint64_t, vault::VaultError> session_at_arrival(AppState& state,
                                                                          std::uint64_t locks_at_arrival);

// Makes `env` give up (its lock wait, and a write just before the disk) once
// the session of `generation` has ended.
void give_up_when_session_ends(vault::StorageEnv& env, AppState& state, std::uint64_t generation);

// A copy of the session of `generation`, taken under the session mutex;
// Locked when that session has ended. The caller wipes it as soon as it is
// done with the key (wipe_session_key).
[[nodiscard]] Result<vault::SessionKey, vault::VaultError> copy_session(AppState& state,
                                                                        std::uint64_t generation);

// The session's key alone, as copy_session takes it, in a block of its own.
[[nodiscard]] Result<VaultKeyBox, vault::VaultError> copy_session_key(AppState& state,
                                                                      std::uint64_t generation);

// Records in the session of `generation`, if it is still installed, that its
// backup of the previous file has been taken.
void note_backup_taken(AppState& state, std::uint64_t generation) noexcept;

struct SessionWrite {
  vault::DataDirLock dir;
  vault::SessionKey session;  // a copy, wiped by the caller before its disk work
};

// Both steps for a write that began with session `generation` (and `env`
// made to give up with it): the data directory's lock, then the copy.
// Locked when the session ended, else what taking the lock answers.
[[nodiscard]] Result<SessionWrite, vault::VaultError> hold_for_session_write(AppState& state,
                                                                             vault::StorageEnv& env,
                                                                             std::uint64_t generation);

}  // namespace quillory::commands
