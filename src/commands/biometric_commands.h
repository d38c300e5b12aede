// The fingerprint-unlock commands, all on the worker pool:
//
//   unlock_with_biometrics  opens the vault with the key the keychain
//                           releases (biometrics/biometric_unlock.h decides
//                           whether it may) and installs the new session
//   enable_biometrics       reauthDays: optional integer 0..65535 (absent or
//                           null: 14); stores the unlocked session's key
//                           after a prompt; answers the StoreMode
//   disable_biometrics      removes every keychain item; answers null
//   biometrics_status       answers the BiometricsStatus
//
// Every refusal is a BiometricError object. unlock_with_biometrics holds no
// lock through the prompt or the keychain reads and takes the session mutex
// only to install the session; it opens its prompt and installs only if no
// lock has begun since its call arrived (else "locked"); any failure to read, check or decrypt the
// vault file with the released key answers biometricsFailed and is not
// counted. enable_biometrics holds no mutex through the prompt (up to two
// minutes): a lock meanwhile, on the main thread too, ends the session at
// once, and the key of the ended session is never stored ("locked"). The
// prompt never needs the main thread (src/commands/locking.md).
// disable_biometrics and biometrics_status need no session and cannot fail.
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void unlock_with_biometrics(CommandCall& call);
void enable_biometrics(CommandCall& call);
void disable_biometrics(CommandCall& call);
void biometrics_status(CommandCall& call);

}  // namespace quillory::commands
