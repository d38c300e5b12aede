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

Result<SessionWrite, VaultError> hold_for_session_write(AppState& state, vault::StorageEnv& env,
                                                        std::uint64_t generation) {
  env.lock_wait.cancelled = [&state, generation] { return state.session_generation() != generation; };
  auto dir = vault::lock_data_dir_for_write(env, state.data_dir());
  if (!dir.ok()) return err(dir.error());
  SessionLock held = acquire_session(state);
  if (!held.unlocked() || held.generation() != generation) return err(VaultError::Locked);
  return SessionWrite{std::move(dir).value(), std::move(held)};
}

}  // namespace quillory::commands
