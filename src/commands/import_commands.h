// The CSV import commands, both needing an unlocked session:
//
//   import_csv_pick    a CSV export chosen in an open panel, read under the
//                      5 MiB limit, parsed, and kept as the pending import;
//                      answers the preview
//   import_csv_delete  removes the pending import's file
//
// Both look at the session on the main thread, where the call arrives; the
// pick then opens its panel there. Their file work (the read and the parse,
// the removal) runs on the worker pool (panel_file_work.h), so that no lock
// waits for a slow disk. The session mutex is taken only for the look and
// released before the panel opens (src/commands/locking.md). A lock that
// comes after the call arrived makes the pick answer "locked" before its
// next step and keep nothing; a removal asked for while unlocked goes ahead
// (it takes a file of passwords in clear text off the disk), but after a
// lock a failed one keeps no path for another try. The chosen file is never
// followed through a link nor waited on (a FIFO): both are "importIo". The
// file's bytes and text are wiped on every path.
#pragma once

#include "commands/dispatcher.h"

namespace quillory::commands {

void import_csv_pick(CommandCall& call);
void import_csv_delete(CommandCall& call);

}  // namespace quillory::commands
