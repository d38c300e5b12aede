// The real clocks: CLOCK_REALTIME for the wall clock, and CLOCK_MONOTONIC
// (std::chrono::steady_clock, which does not count suspend on Linux) for
// awake time and timed waits.
#pragma once

#include "platform/awake_clock.h"
#include "platform/wall_clock.h"

namespace quillory::platform::linux_backend {

class SystemWallClock final : public WallClock {
 public:
  [[nodiscard]] WallTime now() const noexcept override;
};

class SteadyAwakeClock final : public AwakeClock {
 public:
  [[nodiscard]] Instant now() const noexcept override;
  void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds timeout) override;
};

}  // namespace quillory::platform::linux_backend
