/*
 * Tests that ThreadTaskPool finishes every spawned task before its destructor returns, and that it
 * runs tasks on separate threads so a blocked task does not stop another.
 */
#include "platform/thread_task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quillory::platform {
namespace {

TEST(ThreadTaskPool, RunsEveryTaskBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    ThreadTaskPool pool(3);
    for (int i = 0; i < 100; ++i) pool.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadTaskPool, ABlockedTaskDoesNotHoldUpTheOthers) {
  ThreadTaskPool pool(2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false, second_ran = false;
  pool.spawn([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
  });
  pool.spawn([&] {
    std::lock_guard lock(m);
    second_ran = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    // If both tasks shared one thread, the second could not run while the first blocks, and this
    // wait would never end.
    cv.wait(lock, [&] { return second_ran; });
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(second_ran);
}

}  // namespace
}  // namespace quillory::platform
