// GtkMainThread: the thread that runs the GLib main loop.
//
// Constructed on the main thread at start-up, which it records. run_sync()
// from another thread queues the job on the default main context and waits
// until it has run; the job also runs while a file dialog spins its nested
// loop. It never runs the job on the calling thread, even before the loop
// has started (the caller then waits until it does).
#pragma once

#include <functional>
#include <thread>

#include "platform/main_thread.h"

namespace quillory::platform::linux_backend {

class GtkMainThread final : public MainThread {
 public:
  GtkMainThread();
  [[nodiscard]] bool is_current() const override;
  void run_sync(const std::function<void()>& job) override;

 private:
  std::thread::id main_thread_;
};

}  // namespace quillory::platform::linux_backend
