// The CSV import commands, on the main thread, both needing an unlocked
// session:
//
//   import_csv_pick    a CSV export chosen in an open panel, read under the
//                      5 MiB limit, parsed, and kept as the pending import;
//                      answers the preview
//   import_csv_delete  removes the pending import's file
//
// The session mutex is taken only for the check and released before the
// panel opens (src/commands/locking.md), so a lock that arrives meanwhile goes ahead and the pick that
// completes afterwards still answers. The chosen file is never followed
// through a link nor waited on (a FIFO): both are "importIo". The file's
// bytes and text are wiped on every path.
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void import_csv_pick(CommandCall& call);
void import_csv_delete(CommandCall& call);

}  // namespace quillory::commands
