// FakeBootTime: a boot time that reads what the test sets; nullopt stands
// for a boot time that cannot be read.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/boot_time.h"

namespace quillory::fakes {

class FakeBootTime final : public platform::BootTime {
 public:
  explicit FakeBootTime(std::optional<std::int64_t> seconds = 1'600'000'000) : seconds_(seconds) {}
  [[nodiscard]] std::optional<std::int64_t> boot_seconds() const override {
    std::lock_guard lock(mutex_);
    return seconds_;
  }
  void set(std::optional<std::int64_t> seconds) {
    std::lock_guard lock(mutex_);
    seconds_ = seconds;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::int64_t> seconds_;
};

}  // namespace quillory::fakes
