#include "commands/session_write.h"

#include <utility>

#include "vault/write_vault.h"

namespace quillory::commands {

using vault::VaultError;

Result<std::uint64_t, VaultError> unlocked_session_generation(AppState& state) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked()) return err(VaultError::Locked);
  return held.generation();
}

Result<std::uint64_t, VaultError> session_at_arrival(AppState& state, std::uint64_t locks_at_arrival) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || held.lock_count() != locks_at_arrival) return err(VaultError::Locked);
  return held.generation();
}

void give_up_when_session_ends(vault::StorageEnv& env, AppState& state, std::uint64_t generation) {
  env.lock_wait.cancelled = [&state, generation] { return state.session_generation() != generation; };
}

Result<vault::SessionKey, VaultError> copy_session(AppState& state, std::uint64_t generation) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || held.generation() != generation) return err(VaultError::Locked);
  const vault::SessionKey& session = held.session();
  return vault::SessionKey(session.key(), session.salt(), session.params, session.backupPending);
}

Result<VaultKeyBox, VaultError> copy_session_key(AppState& state, std::uint64_t generation) {
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || held.generation() != generation) return err(VaultError::Locked);
  return VaultKeyBox(held.session().key());
}

void note_backup_taken(AppState& state, std::uint64_t generation) noexcept {
  SessionLock held = acquire_session(state);
  if (held.unlocked() && held.generation() == generation) held.session().backupPending = false;
}

Result<SessionWrite, VaultError> hold_for_session_write(AppState& state, vault::StorageEnv& env,
                                                        std::uint64_t generation) {
  give_up_when_session_ends(env, state, generation);
  auto dir = vault::lock_data_dir_for_write(env, state.data_dir());
  if (!dir.ok()) return err(dir.error());
  // Copied only now, under the data directory's lock: a backup that another
  // write of this session took meanwhile is no longer pending.
  auto session = copy_session(state, generation);
  if (!session.ok()) return err(session.error());
  return SessionWrite{std::move(dir).value(), std::move(session).value()};
}

}  // namespace quillory::commands
