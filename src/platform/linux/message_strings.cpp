#include "platform/linux/message_strings.h"

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>

#include <cstdio>

#include "platform/linux/malloc_arenas.h"

namespace quillory::platform::linux_backend {

namespace {

using Collection = void (*)(JSContextRef);

// A full collection at once. JavaScriptCore exports one with C linkage
// beside JSGarbageCollect, but declares it only in its private headers, so
// it is looked up as the program runs rather than linked: a WebKit without
// it still starts the program, and gets JSGarbageCollect instead, which
// merely brings the next collection forward by the size of the heap (in this
// context, which hardly allocates, none came within seconds, and the strings
// stayed until WebKit dropped the context). That is said once.
Collection full_collection() {
  static const Collection collect = [] {
    auto* found = reinterpret_cast<Collection>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (found != nullptr) return found;
    std::fputs("quillory: the web engine cannot collect at once: the text of the page's messages stays in "
               "memory for up to ten seconds after a lock\n",
               stderr);
    return &JSGarbageCollect;
  }();
  return collect;
}

// The result's context is the one shared with the page's messages. Only a
// script result still hands out the context itself, through an interface
// kept for older programs (deprecated, but part of this version of WebKit's
// interface for as long as it lasts); the JSCContext of a JSCValue, the
// newer interface's, offers neither a collection nor that context.
void collect_in_result_context(GObject* page, GAsyncResult* result, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitJavascriptResult* script =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(page), result, nullptr);
  if (script == nullptr) return;  // the page went first: nothing to collect in
  // The result holds the context, so it lives through the collection.
  full_collection()(webkit_javascript_result_get_global_context(script));
  webkit_javascript_result_unref(script);
  // What the collection freed (the text of every message of the session)
  // goes back to the system as the rest of the session's memory did.
  release_kept_memory();
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void collect_dead_message_strings(WebKitWebView* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_view_run_javascript(page, "0", nullptr, collect_in_result_context, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace quillory::platform::linux_backend
