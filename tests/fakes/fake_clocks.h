// Test clocks: a wall clock that reads what the test sets, and an awake-time
// clock that moves only when the test advances it and then wakes every
// waiter, so timed waits finish without real time passing.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/awake_clock.h"
#include "platform/wall_clock.h"

namespace quillory::fakes {

class FakeWallClock final : public platform::WallClock {
 public:
  explicit FakeWallClock(std::int64_t seconds = 1'700'000'000, std::uint32_t nanos = 0) {
    set(seconds, nanos);
  }
  [[nodiscard]] platform::WallTime now() const noexcept override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(std::int64_t seconds, std::uint32_t nanos = 0) {
    std::lock_guard lock(mutex_);
    now_ = {seconds, nanos};
  }
  void advance_ms(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    std::int64_t total = now_.nanoseconds + ms * 1'000'000;
    now_.seconds += total / 1'000'000'000;
    now_.nanoseconds = static_cast<std::uint32_t>(total % 1'000'000'000);
  }

 private:
  mutable std::mutex mutex_;
  platform::WallTime now_;
};

class FakeAwakeClock final : public platform::AwakeClock {
 public:
  [[nodiscard]] Instant now() const noexcept override { return Instant(now_.load()); }

  void advance(std::chrono::nanoseconds d) {
    now_ += d.count();
    std::vector<Waiter*> snapshot;
    {
      std::lock_guard registry(registry_mutex_);
      for (Waiter* w : waiters_) {
        ++w->in_use;
        snapshot.push_back(w);
      }
    }
    // The registry lock is not held here: a waiter takes its own mutex
    // before the registry's, so holding both in the other order would
    // deadlock. Taking the waiter's mutex means it is either inside cv.wait
    // or has not yet checked `woken`: the wake-up is never lost.
    for (Waiter* w : snapshot) {
      std::lock_guard waiter_lock(*w->mutex);
      w->woken = true;
      w->cv->notify_all();
    }
    std::lock_guard registry(registry_mutex_);
    for (Waiter* w : snapshot) --w->in_use;
  }

  void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds timeout) override {
    if (timeout <= std::chrono::nanoseconds::zero()) return;
    const Instant deadline = now() + timeout;
    Waiter self{&cv, lock.mutex(), false, 0};
    std::list<Waiter*>::iterator it;
    {
      std::lock_guard registry(registry_mutex_);
      it = waiters_.insert(waiters_.end(), &self);
    }
    // The caller's mutex stays held from its own check until cv.wait, so
    // neither its own notifications nor an advance() are lost. The caller may
    // have computed `timeout` from a reading taken before an advance() that
    // has already run; a short real-time wait then ends as a spurious wake-up
    // (which callers handle) instead of waiting for an advance that never
    // comes.
    if (!self.woken && now() < deadline) cv.wait_for(lock, std::chrono::milliseconds(5));
    {
      std::lock_guard registry(registry_mutex_);
      waiters_.erase(it);
    }
    // An advance() may still be about to notify through `self`: let it
    // finish before `self` goes away (it needs the caller's mutex to do so).
    for (;;) {
      {
        std::lock_guard registry(registry_mutex_);
        if (self.in_use == 0) break;
      }
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }

  // How many threads are inside wait_for right now.
  std::size_t waiting() const {
    std::lock_guard registry(registry_mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    std::condition_variable* cv;
    std::mutex* mutex;
    bool woken;  // guarded by *mutex
    int in_use;  // guarded by registry_mutex_
  };
  std::atomic<std::int64_t> now_{1'000'000'000};
  mutable std::mutex registry_mutex_;
  std::list<Waiter*> waiters_;
};

// An awake clock for single-threaded tests of polling waits: each wait_for
// lets its whole timeout pass at once and returns, without real waiting.
class SteppingAwakeClock final : public platform::AwakeClock {
 public:
  [[nodiscard]] Instant now() const noexcept override { return now_; }
  void wait_for(std::condition_variable& /*cv*/, std::unique_lock<std::mutex>& /*lock*/,
                std::chrono::nanoseconds timeout) override {
    if (timeout > std::chrono::nanoseconds::zero()) now_ += timeout;
    ++waits_;
  }
  [[nodiscard]] unsigned waits() const noexcept { return waits_; }

 private:
  Instant now_{1'000'000'000};
  unsigned waits_ = 0;
};

}  // namespace quillory::fakes
