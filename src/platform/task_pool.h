// TaskPool: the worker pool on which asynchronous commands run.
//
// spawn() queues a task and returns at once; a task runs to its end on one
// worker thread. Tasks may block (a key derivation, a prompt wait).
#pragma once

#include <functional>

namespace quillory::platform {

class TaskPool {
 public:
  virtual ~TaskPool() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace quillory::platform
