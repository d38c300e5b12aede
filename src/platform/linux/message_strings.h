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
// `hold_message_context` takes hold of that context through a view, which
// needs no running web process: the page that made the messages is asked
// for it just before it goes, whether its process still runs, has died or
// hangs. `collect_dead_message_strings` then has it collected in full, at
// once, on the main thread, and hands the freed memory back to the system
// (malloc_arenas.h). Strings that something still holds, and a message in
// flight, stay; the context is held for as long as the MessageContext lives,
// so it can be collected again once those are done.
#pragma once

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit2.h>

namespace quillory::platform::linux_backend {

class MessageContext {
 public:
  MessageContext() = default;
  explicit MessageContext(JSGlobalContextRef context);
  ~MessageContext();
  MessageContext(MessageContext&& other) noexcept;
  MessageContext& operator=(MessageContext&& other) noexcept;
  MessageContext(const MessageContext&) = delete;
  MessageContext& operator=(const MessageContext&) = delete;

  [[nodiscard]] JSGlobalContextRef get() const { return context_; }

 private:
  JSGlobalContextRef context_ = nullptr;
};

// Ask each view once, just before it is destroyed: WebKit keeps the context
// it hands out in the view, so a view asked again later could hand out one
// that WebKit has since dropped for a fresh one.
[[nodiscard]] MessageContext hold_message_context(WebKitWebView* page);

void collect_dead_message_strings(const MessageContext& context);

}  // namespace quillory::platform::linux_backend
