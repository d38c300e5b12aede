// The JavaScript strings that the page's messages leave in the program's own
// process, collected once they are dead.
//
// WebKit turns every message of the page and every reply to it into
// JavaScript strings in a script context of the program's process, one that
// it shares among all web views and drops only after ten seconds without a
// message. Its collector runs when that context allocates enough, which a
// quiet lock screen never does, so the text of an unlock request (the master
// password) and of its reply (the vault) stays there, unreferenced, until the
// context is dropped. Freed, it is wiped (freed_memory_wipe.h).
//
// `collect_dead_message_strings` has that context collected in full: it runs
// a script of no effect ("0") in `page`, whose result WebKit hands over in
// the same shared context, and collects it there, on the main thread, once
// the result is in, then hands the freed memory back to the system
// (malloc_arenas.h). Strings that something still holds, and a message in
// flight, stay. Call it on the main thread, after the page that made the
// messages is gone.
#pragma once

#include <webkit2/webkit2.h>

namespace quillory::platform::linux_backend {

void collect_dead_message_strings(WebKitWebView* page);

}  // namespace quillory::platform::linux_backend
