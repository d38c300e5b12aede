#include "platform/linux/message_strings.h"

#include <JavaScriptCore/JSBase.h>

// Exported by JavaScriptCore with C linkage beside JSGarbageCollect, but
// declared only in its private headers. JSGarbageCollect merely brings the
// next collection forward by the size of the heap; in this context, which
// hardly allocates, none came within seconds, and the strings stayed.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace quillory::platform::linux_backend {

namespace {

// The result's context is the one shared with the page's messages. Only a
// script result still hands out the context itself (through an interface
// kept for older programs); a JSCValue does not.
void collect_in_result_context(GObject* page, GAsyncResult* result, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitJavascriptResult* script =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(page), result, nullptr);
  if (script == nullptr) return;  // the page went first: nothing to collect in
  // The result holds the context, so it lives through the collection.
  JSSynchronousGarbageCollectForDebugging(webkit_javascript_result_get_global_context(script));
  webkit_javascript_result_unref(script);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void collect_dead_message_strings(WebKitWebView* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_view_run_javascript(page, "0", nullptr, collect_in_result_context, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace quillory::platform::linux_backend
