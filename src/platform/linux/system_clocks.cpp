/*
 * Reads the real clocks: CLOCK_REALTIME split into seconds and nanoseconds for wall time, and
 * steady_clock converted to the awake clock's Instant for awake time and timed waits.
 */
#include "platform/linux/system_clocks.h"

#include <time.h>

namespace quillory::platform::linux_backend {

WallTime SystemWallClock::now() const noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // tv_nsec stays below one billion, so it fits the unsigned 32-bit field.
  return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

AwakeClock::Instant SteadyAwakeClock::now() const noexcept {
  return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyAwakeClock::wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                std::chrono::nanoseconds timeout) {
  // std::condition_variable times its waits on steady_clock, the same clock as now().
  cv.wait_for(lock, timeout);
}

}  // namespace quillory::platform::linux_backend
