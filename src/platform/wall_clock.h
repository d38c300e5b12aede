// WallClock: the calendar time, as seconds and nanoseconds since the Unix
// epoch. A clock set before 1970 reads as negative seconds; callers decide
// what that means for them (a failure, or 0).
#pragma once

#include <cstdint>

namespace quillory::platform {

struct WallTime {
  std::int64_t seconds = 0;       // may be negative: before the epoch
  std::uint32_t nanoseconds = 0;  // 0 .. 999'999'999, counted forward from `seconds`
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  [[nodiscard]] virtual WallTime now() const noexcept = 0;
};

}  // namespace quillory::platform
