/*
 * Runs queued tasks in arrival order on a fixed set of worker threads sharing one mutex-guarded
 * queue and condition variable; each task runs outside the lock. The destructor lets workers drain
 * the queue before joining them.
 */
#include "platform/thread_task_pool.h"

#include <utility>

namespace quillory::platform {

ThreadTaskPool::ThreadTaskPool(unsigned workers) {
  // Zero workers would leave every spawned task queued forever.
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ThreadTaskPool::~ThreadTaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadTaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadTaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace quillory::platform
