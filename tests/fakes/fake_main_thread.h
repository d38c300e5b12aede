// FakeMainThread: a real thread that drains a queue of jobs, standing in for
// the event loop's thread. is_current() is true on it; run_sync() from any
// other thread queues the job and waits until it has run. Tests can post()
// jobs without waiting (e.g. one that holds the thread until released) and
// see how many jobs wait or have run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace quillory::fakes {

class FakeMainThread final : public platform::MainThread {
 public:
  FakeMainThread() : thread_([this] { loop(); }) {
    std::lock_guard lock(mutex_);
    id_ = thread_.get_id();
  }
  ~FakeMainThread() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FakeMainThread(const FakeMainThread&) = delete;
  FakeMainThread& operator=(const FakeMainThread&) = delete;

  [[nodiscard]] bool is_current() const override {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == id_;
  }

  void run_sync(const std::function<void()>& job) override {
    if (is_current()) {
      job();
      return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&] {
      job();
      done.set_value();
    });
    finished.wait();
  }

  // Queues `job` and returns at once.
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  // Jobs queued and not yet started.
  [[nodiscard]] std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Jobs taken from the queue (the one running included).
  [[nodiscard]] std::size_t jobs_run() const {
    std::lock_guard lock(mutex_);
    return jobs_run_;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything has run
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      ++jobs_run_;  // counted before it runs, so a run_sync caller already sees it
      lock.unlock();
      job();
      lock.lock();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t jobs_run_ = 0;
  bool stopping_ = false;
  std::thread::id id_;
  std::thread thread_;
};

}  // namespace quillory::fakes
