/*
 * Binds a call's guard to the installed session and copies that session for a write. Each step
 * takes the session lock through acquire_session, answers Locked when no session is unlocked or
 * the guard has seen a lock, and releases it on return. hold_for_session_write takes the data
 * directory's lock first and copies only afterwards, so no session mutex is held while that wait
 * lasts.
 */
#include "commands/session_write.h"

#include <utility>

#include "vault/write_vault.h"

namespace quillory::commands {

using vault::VaultError;

Result<ArrivalGuard, VaultError> session_at_arrival(AppState& state, const ArrivalGuard& arrival) {
  SessionLock held = acquire_session(state);
  // The generation bound here is what every later look compares against, since each lock moves it
  // on.
  if (!held.unlocked() || arrival.lock_came()) return err(VaultError::Locked);
  return arrival.with_session(held.generation());
}

Result<vault::SessionKey, VaultError> copy_session(AppState& state, const ArrivalGuard& write) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || write.lock_came()) return err(VaultError::Locked);
  const vault::SessionKey& session = held.session();
  // A separate copy, backupPending included, which the caller must wipe.
  return vault::SessionKey(session.key(), session.salt(), session.params, session.backupPending);
}

Result<VaultKeyBox, VaultError> copy_session_key(AppState& state, const ArrivalGuard& write) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || write.lock_came()) return err(VaultError::Locked);
  return VaultKeyBox(held.session().key());
}

void note_backup_taken(AppState& state, const ArrivalGuard& write) noexcept {
  SessionLock held = acquire_session(state);
  // Left unchanged when the session has ended or the guard has seen a lock.
  if (held.unlocked()) (void)write.unless_locked([&] { held.session().backupPending = false; });
}

Result<SessionWrite, VaultError> hold_for_session_write(AppState& state, vault::StorageEnv& env,
                                                        const ArrivalGuard& write) {
  // Set before the wait, so a lock meanwhile ends the wait.
  write.give_up_in(env);
  auto dir = vault::lock_data_dir_for_write(env, state.data_dir());
  if (!dir.ok()) return err(dir.error());
  // Copied only now, under the data directory's lock: a backup that another
  // write of this session took meanwhile is no longer pending.
  auto session = copy_session(state, write);
  if (!session.ok()) return err(session.error());
  return SessionWrite{std::move(dir).value(), std::move(session).value()};
}

}  // namespace quillory::commands
