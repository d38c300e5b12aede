// BusyWorkers: every thread of a world's worker pool held by a task of the
// test's, so that a call made meanwhile waits in the queue (as behind four
// slow saves) until the test lets the workers go.
#pragma once

#include <array>
#include <cstddef>

#include "commands/command_world.h"
#include "fakes/gate.h"

namespace quillory::commands::testing {

// The pool's size in CommandWorld.
inline constexpr std::size_t kWorkers = 4;

class BusyWorkers {
 public:
  // Returns once every worker holds a task of ours; fails the test when
  // some never did.
  explicit BusyWorkers(CommandWorld& w) {
    for (fakes::Gate& gate : gates_) w.pool->spawn([&gate] { gate.hold_here(); });
    for (fakes::Gate& gate : gates_) EXPECT_TRUE(gate.wait_until_held()) << "a worker never came";
  }
  // Lets them go; so does the end of this object.
  void release() {
    for (fakes::Gate& gate : gates_) gate.release();
  }

 private:
  std::array<fakes::Gate, kWorkers> gates_;
};

}  // namespace quillory::commands::testing
