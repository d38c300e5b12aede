// MainThread: the thread that runs the event loop, the page's calls, the
// pasteboard and the file dialogs.
//
// run_sync() runs `job` on the main thread and returns once it has run; called
// on the main thread it runs the job directly. It must never be called while
// holding a lock that the main thread may wait for (the session mutex; see
// src/commands/locking.md).
#pragma once

#include <functional>

namespace quillory::platform {

class MainThread {
 public:
  virtual ~MainThread() = default;
  [[nodiscard]] virtual bool is_current() const = 0;
  virtual void run_sync(const std::function<void()>& job) = 0;
};

}  // namespace quillory::platform
