// Gate: holds one step of another thread (a file call, a keyring call) where
// the test wants it, until the test lets it go. The test waits until the
// step is held (bounded by the poll limit), does what must happen meanwhile,
// then releases it; a gate that goes away releases what it holds, so a
// failed check never leaves a thread waiting for ever.
#pragma once

#include <condition_variable>
#include <mutex>

#include "fakes/poll.h"

namespace quillory::fakes {

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { release(); }

  // On the thread to hold: returns once released.
  void hold_here() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // False when nothing reached the gate within the poll limit.
  [[nodiscard]] bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPollLimit, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace quillory::fakes
