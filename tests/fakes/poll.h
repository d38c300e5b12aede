// poll_until: how a test waits, in real time, for another thread to reach a
// state it can observe. It checks `done` until it holds or `limit` has
// passed and answers whether it held, so a test that waits in vain fails
// with its own message instead of hanging until the runner's time-out.
#pragma once

#include <chrono>
#include <thread>

namespace quillory::fakes {

// Long enough for a loaded machine running sanitizer builds in parallel.
inline constexpr std::chrono::seconds kPollLimit{30};

template <class Done>
[[nodiscard]] bool poll_until(Done&& done, std::chrono::milliseconds limit = kPollLimit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return done();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace quillory::fakes
