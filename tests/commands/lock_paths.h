// The ways a lock reaches the application state, for tests that run each
// case under every one: the page's lock command, and lock_app_state on the
// main thread (sleep, screen lock, window close, page load). Both run on the
// main thread, so a lock is counted as it comes, ahead of queued calls.
#pragma once

#include <functional>
#include <ostream>

#include "commands/command_world.h"

namespace quillory::commands::testing {

// One way a lock reaches the application state; returns once it is done.
struct LockPath {
  const char* name;
  std::function<void(CommandWorld&)> lock;
};

// Test names and failure messages show the path, not its bytes.
inline void PrintTo(const LockPath& path, std::ostream* os) {
  *os << path.name;
}

inline const LockPath kLockPaths[] = {
    {"ByTheLockCommand", [](CommandWorld& w) { EXPECT_EQ(w.call("lock"), value_envelope(nullptr)); }},
    {"OnTheMainThread",
     [](CommandWorld& w) {
       w.main_thread.run_sync([&w] {
         lock_app_state(w.state);
         w.context->clipboard.clear_clipboard_now();
       });
     }},
};

}  // namespace quillory::commands::testing
