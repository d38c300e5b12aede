// BiometricFailureCount: failed fingerprint attempts since the last success
// or reset, for the whole process; never stored. Start-up creates the one
// instance and hands it to whoever counts or resets.
//
// Changed only by atomic exchange and fetch-and-add, read by atomic load, so
// the commands on different worker threads need no lock for it.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillory::biometrics {

class BiometricFailureCount {
 public:
  [[nodiscard]] std::uint8_t load() const noexcept { return count_.load(); }
  // Adds one failure; answers the count as it was before.
  std::uint8_t add_failure() noexcept { return count_.fetch_add(1); }
  void reset() noexcept { (void)count_.exchange(0); }

 private:
  std::atomic<std::uint8_t> count_{0};
};

}  // namespace quillory::biometrics
