// ThreadTaskPool: a fixed set of std::threads draining one queue of tasks.
// The destructor lets queued tasks finish, then joins every worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/task_pool.h"

namespace quillory::platform {

class ThreadTaskPool final : public TaskPool {
 public:
  explicit ThreadTaskPool(unsigned workers);
  ~ThreadTaskPool() override;
  ThreadTaskPool(const ThreadTaskPool&) = delete;
  ThreadTaskPool& operator=(const ThreadTaskPool&) = delete;

  void spawn(std::function<void()> task) override;

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quillory::platform
