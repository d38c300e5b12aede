#include "lib/lock_hooks.h"

#include <utility>

namespace quillory::lib {

LockHooks::LockHooks(LockActions actions, platform::Shell& shell, platform::SystemEvents& events)
    : actions_(std::move(actions)), shell_(shell), events_(events) {}

void LockHooks::lock() {
  // The state first, then the clipboard, holding no mutex of the state while
  // it is cleared (src/commands/locking.md).
  if (actions_.lock_app_state) actions_.lock_app_state();
  if (actions_.end_fingerprint_prompts) actions_.end_fingerprint_prompts();
  if (actions_.clear_clipboard_now) actions_.clear_clipboard_now();
  if (actions_.release_kept_memory) actions_.release_kept_memory();
}

void LockHooks::watch_screen_lock() {
  events_.subscribe([this](platform::SystemEvent event) { on_screen_locked(event); });
}

void LockHooks::on_screen_locked(platform::SystemEvent event) {
  lock();
  shell_.emit(kVaultLockedEvent, nullptr);
  // The page that held the vault goes with its web process even when it
  // does not take part (hung, or not listening). The system may sleep only
  // once it has: until then the vault may still be on screen, and in that
  // page's memory.
  if (event != platform::SystemEvent::WillSleep) {
    shell_.renew_page_after_lock(platform::RenewalUrgency::Ordinary, nullptr);
    return;
  }
  shell_.renew_page_after_lock(platform::RenewalUrgency::BeforeSleep, [this] { events_.lock_done(); });
}

void LockHooks::lock_on_window_close(platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::CloseRequested:
    case platform::WindowEvent::Destroyed:
      lock();
      break;
    case platform::WindowEvent::FocusGained:
    case platform::WindowEvent::FocusLost:
      break;
  }
}

void LockHooks::lock_on_page_load(platform::PageLoadPhase phase) {
  switch (phase) {
    case platform::PageLoadPhase::Started:
    case platform::PageLoadPhase::Lost:
    case platform::PageLoadPhase::Replaced:
      lock();
      break;
    case platform::PageLoadPhase::Finished:
      break;
  }
}

}  // namespace quillory::lib
