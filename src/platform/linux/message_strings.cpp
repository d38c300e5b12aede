#include "platform/linux/message_strings.h"

#include <JavaScriptCore/JSContextRef.h>
#include <dlfcn.h>

#include <cstdio>
#include <utility>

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
    auto* found =
        reinterpret_cast<Collection>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (found != nullptr) return found;
    std::fputs(
        "quillory: the web engine cannot collect at once: the text of the page's messages stays in "
        "memory for up to ten seconds after a lock\n",
        stderr);
    return &JSGarbageCollect;
  }();
  return collect;
}

}  // namespace

MessageContext::MessageContext(JSGlobalContextRef context) : context_(context) {
  if (context_ != nullptr) JSGlobalContextRetain(context_);
}

MessageContext::~MessageContext() {
  if (context_ != nullptr) JSGlobalContextRelease(context_);
}

MessageContext::MessageContext(MessageContext&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

MessageContext& MessageContext::operator=(MessageContext&& other) noexcept {
  if (this != &other) {
    if (context_ != nullptr) JSGlobalContextRelease(context_);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

// The view hands out the context that WebKit shares among the views'
// messages through an interface kept for older programs (deprecated, but
// part of this version of WebKit's interface for as long as it lasts); the
// JSCContext of a JSCValue, the newer interface's, offers neither a
// collection nor that context. Unlike a script's result, this needs no
// answer from the page's web process, which may be dead or hung.
MessageContext hold_message_context(WebKitWebView* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return MessageContext(webkit_web_view_get_javascript_global_context(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void collect_dead_message_strings(const MessageContext& context) {
  if (context.get() == nullptr) return;
  full_collection()(context.get());
  // What the collection freed (the text of every message of the session)
  // goes back to the system as the rest of the session's memory did.
  release_kept_memory();
}

}  // namespace quillory::platform::linux_backend
