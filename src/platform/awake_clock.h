// AwakeClock: a monotonic clock that counts only time the machine is awake,
// and timed waits measured on it.
//
// wait_for() blocks on `cv` (whose mutex `lock` holds) until it is notified,
// until `timeout` of awake time has passed, or spuriously; callers re-check
// their condition in a loop. A test clock wakes its waiters when advanced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillory::platform {

class AwakeClock {
 public:
  using Instant = std::chrono::nanoseconds;  // since an arbitrary origin

  virtual ~AwakeClock() = default;
  [[nodiscard]] virtual Instant now() const noexcept = 0;
  virtual void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::nanoseconds timeout) = 0;
};

}  // namespace quillory::platform
