// The session commands, all on the worker pool:
//
//   vault_exists   true when vault.json is a regular file (never followed
//                  through a link)
//   create_vault   makes the first vault under a new master password and
//                  unlocks it; one creation at a time
//   unlock         opens the vault with the master password and installs
//                  the new session
//   lock           empties the application state and clears the clipboard
//   save_vault     writes the vault the page sends under the session's key,
//                  then rewrites the keychain's re-authentication period
//
// create_vault and unlock derive the key and touch the file without any lock
// and take the session mutex only to install the session, which they do only
// if no lock has begun since their call arrived: otherwise they answer "locked"
// (a creation keeps a vault file it has written). save_vault takes the
// session mutex only to copy the session; it seals with the copy, wipes it
// before the disk work, and gives up ("locked", nothing written) if the
// session has ended before that work begins; a lock never waits for it
// (src/commands/locking.md). Every copy of a master password is wiped on
// every path.
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void vault_exists(CommandCall& call);
void create_vault(CommandCall& call);
void unlock(CommandCall& call);
void lock(CommandCall& call);
void save_vault(CommandCall& call);

}  // namespace quillory::commands
