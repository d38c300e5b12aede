#include "commands/session_install.h"

#include <utility>

#include "vault/data_dir_lock.h"

namespace quillory::commands {

using vault::VaultError;

Result<void, VaultError> install_session_for_file(AppState& state, vault::StorageEnv env,
                                                  vault::SessionKey session, vault::VaultFileIdentity opened,
                                                  const ArrivalGuard& arrival) {
  auto refuse = [&session](VaultError e) -> Result<void, VaultError> {
    vault::wipe_session_key(session);
    return err(e);
  };
  // A lock meanwhile gives the wait up: the lock waits for no other process.
  arrival.give_up_in(env);
  auto dir = vault::DataDirLock::acquire(env.files, state.data_dir(), env.lock_wait);
  if (!dir.ok()) return refuse(dir.error());
  auto holds = vault::vault_file_holds(env.files, state.data_dir(), opened);
  if (!holds.ok()) return refuse(holds.error());
  if (!*holds) return refuse(VaultError::Locked);
  // Still under the data directory's lock, so no writer of the program
  // changes the file between the look and the install.
  if (!install_session_unless_locked(state, std::move(session), arrival)) return err(VaultError::Locked);
  return {};
}

}  // namespace quillory::commands
