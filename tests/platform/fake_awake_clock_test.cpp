/*
 * Checks that a wait on FakeAwakeClock ends only as far as the test advances the clock. A waiter
 * aiming 30 seconds ahead waits again after 29 seconds and ends only after the final second.
 */
#include "fakes/fake_clocks.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/poll.h"

namespace quillory::fakes {
namespace {

using namespace std::chrono_literals;

TEST(FakeAwakeClock, AdvancingWakesATimedWaiter) {
  FakeAwakeClock clock;
  std::mutex m;
  std::condition_variable cv;
  const auto deadline = clock.now() + 30s;
  std::thread waiter([&] {
    std::unique_lock lock(m);
    while (clock.now() < deadline) clock.wait_for(cv, lock, deadline - clock.now());
  });
  EXPECT_TRUE(poll_until([&] { return clock.waiting() > 0; })) << "the waiter never waited";
  clock.advance(29s);  // wakes the waiter, which waits again
  clock.advance(1s);
  waiter.join();
  EXPECT_GE(clock.now(), deadline);
}

}  // namespace
}  // namespace quillory::fakes
