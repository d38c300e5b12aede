// change_master_password, on the worker pool: re-encrypts the vault on disk
// under a new master password, with a new salt and a cost never below a new
// vault's, puts the new key in the session, replaces the timestamped backups
// (sealed under the old password) with one backup of the new file, and moves
// the keychain's copy of the key to the new key, or turns fingerprint unlock
// off when that fails. The keychain step runs also when a backup step failed
// ("backupCleanupFailed", "newBackupFailed" say the password was changed):
// the old key no longer opens the file.
//
// Checks, in this order: the arguments, the session ("locked"), the new
// password's length ("passwordTooShort", also when the old one is wrong),
// then the old password against the file. The data directory's lock is held
// from the reading of the stored vault to the new backup; the session mutex
// only for the session check and the install. A lock before the write
// begins gives the change up ("locked", nothing written); a write under way
// finishes, and then no session takes the new key (src/commands/locking.md).
//
// Once the new file is in place the change has happened, whatever fails
// afterwards: the new session is installed and the backup and keychain steps
// follow. That includes a write that failed after its rename (a mode change
// or the directory flush): the file on disk is then already sealed under the
// new password, so the change is treated as made rather than reported as
// failed with the old key kept (which would leave the file under a password
// the user was told did not take effect). The answer is then null, or the
// later step's own code. Only a write whose new file did not take the old
// one's place answers its error and keeps the old session.
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void change_master_password(CommandCall& call);

}  // namespace quillory::commands
