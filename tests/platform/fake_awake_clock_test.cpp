#include "fakes/fake_clocks.h"

#include <gtest/gtest.h>

#include <thread>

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
  while (clock.waiting() == 0) std::this_thread::yield();
  clock.advance(29s);  // wakes the waiter, which waits again
  clock.advance(1s);
  waiter.join();
  EXPECT_GE(clock.now(), deadline);
}

}  // namespace
}  // namespace quillory::fakes
