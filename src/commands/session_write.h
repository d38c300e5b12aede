// The two holds that a write for the unlocked session takes, in the order of
// src/commands/locking.md: first the data directory's lock, waited for
// without the session mutex and given up as soon as the session ends (every
// lock moves the session's generation on); then the session mutex, with the
// session still the one that the write began with. A write whose session
// ended meanwhile writes nothing and answers Locked.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/app_state.h"
#include "platform/result.h"
#include "vault/data_dir_lock.h"
#include "vault/storage_env.h"
#include "vault/vault_error.h"

namespace quillory::commands {

struct SessionWrite {
  // Reset once the file work is done, so that other writers need not wait
  // for what follows it (the keychain).
  std::optional<vault::DataDirLock> dir;
  SessionLock session;
};

// The generation of the unlocked session; Locked when there is none.
[[nodiscard]] Result<std::uint64_t, vault::VaultError> unlocked_session_generation(AppState& state);

// Takes both holds for a write that began with session `generation`; gives
// `env.lock_wait` the end of that session as its cancellation. Locked when the
// session ended, else what taking the data directory's lock answers.
[[nodiscard]] Result<SessionWrite, vault::VaultError> hold_for_session_write(AppState& state,
                                                                             vault::StorageEnv& env,
                                                                             std::uint64_t generation);

}  // namespace quillory::commands
