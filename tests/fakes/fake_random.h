// FakeRandom: deterministic "random" bytes for tests.
//
// Scripted bytes are handed out first, in order; after them every byte is
// the next value of a counter. fail_on_call(n) makes the n-th fill (1-based)
// refuse; fail_always() makes every fill refuse.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/random_source.h"

namespace quillory::fakes {

class FakeRandom final : public platform::RandomSource {
 public:
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) noexcept override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (fail_always_ || (fail_on_ && *fail_on_ == calls_)) return false;
    for (auto& b : out) {
      if (!scripted_.empty()) {
        b = scripted_.front();
        scripted_.pop_front();
      } else {
        b = counter_++;
      }
    }
    return true;
  }

  void script(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    scripted_.insert(scripted_.end(), bytes.begin(), bytes.end());
  }
  void fail_on_call(unsigned n) {
    std::lock_guard lock(mutex_);
    fail_on_ = calls_ + n;
  }
  void fail_always(bool on = true) {
    std::lock_guard lock(mutex_);
    fail_always_ = on;
  }
  unsigned calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::uint8_t> scripted_;
  std::uint8_t counter_ = 0;
  unsigned calls_ = 0;
  std::optional<unsigned> fail_on_;
  bool fail_always_ = false;
};

}  // namespace quillory::fakes
