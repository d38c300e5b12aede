// The native side's own locks: on system sleep, display sleep and screen
// lock; when the window is asked to close or is destroyed; whenever the web
// view commits a page load (the first load and every reload); when the page
// on screen begins to be replaced by a fresh copy (a reload, a navigation,
// its own request: so a copy that never loads leaves no session behind); and
// when a page's web process ends on its own (the shell then loads a fresh
// page).
//
// Locking empties the application state (session, pending import, pending
// restore), then ends a fingerprint prompt in flight (its unlock answers
// locked, and the reader is free for the next page's prompt), then clears
// the clipboard if it still holds our copy, then hands the memory kept for
// saves back to the system. Only the system occasions
// also tell the page, with "vault-locked" and a null payload, and have the
// shell renew the page. Every hook runs on the main thread and is
// repeatable: locking an empty state changes nothing. No command holds the
// session mutex across anything slow, so a hook never waits for one
// (src/commands/locking.md).
#pragma once

#include <functional>
#include <string_view>

#include "platform/shell.h"
#include "platform/system_events.h"

namespace quillory::lib {

inline constexpr std::string_view kVaultLockedEvent = "vault-locked";

// What a lock does, supplied by the command layer and the platform. None
// reports failure; an empty one is skipped.
struct LockActions {
  std::function<void()> lock_app_state;
  std::function<void()> clear_clipboard_now;
  // Once the session is gone: its memory, freed, is what is handed back.
  std::function<void()> release_kept_memory = nullptr;
  // After the state: a prompt ended by it finds the lock already counted.
  // Returns at once, waiting for no prompt.
  std::function<void()> end_fingerprint_prompts = nullptr;
};

class LockHooks {
 public:
  LockHooks(LockActions actions, platform::Shell& shell, platform::SystemEvents& events);

  // The set-up hook: subscribes to the system occasions, once.
  void watch_screen_lock();
  // A system occasion: lock, clear, tell the page, have the page renewed;
  // after a sleep notice, lets the system go on sleeping once the page that
  // held the vault is gone.
  void on_screen_locked(platform::SystemEvent event);
  // The window-event listener: locks on a close request and on destruction.
  void lock_on_window_close(platform::WindowEvent event);
  // The page-load hook: locks when a navigation is committed, when the page
  // on screen begins to be replaced and when a page is lost with its web
  // process.
  void lock_on_page_load(platform::PageLoadPhase phase);

 private:
  void lock();

  LockActions actions_;
  platform::Shell& shell_;
  platform::SystemEvents& events_;
};

}  // namespace quillory::lib
