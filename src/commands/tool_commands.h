// The two commands that need neither the vault nor a session, both on the
// main thread:
//
//   generate_password  a random password from the chosen character classes;
//                      answers it as a JSON string
//   copy_to_clipboard  puts text on the clipboard, marked concealed, and
//                      arms its timed clear
//
// The text to copy and the password made are secrets: they live in wiping
// memory on their way to and from the argument tree and the reply.
// copy_to_clipboard answers to the lock (src/commands/locking.md): a copy
// asked for before a lock puts nothing on the clipboard after it ("locked",
// the clipboard table's row).
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void generate_password(CommandCall& call);
void copy_to_clipboard(CommandCall& call);

}  // namespace quillory::commands
