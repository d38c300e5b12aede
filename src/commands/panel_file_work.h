// run_panel_file_work: the disk work that follows a file panel, on the
// worker pool.
//
// A panel must run on the main thread, but what follows it (reading,
// copying and flushing files, parsing what was read) may wait for a slow
// disk for as long as the disk likes. The panel commands therefore open
// their panel, then hand the rest to the worker pool with the call's
// one-shot reply, which the work answers: the main thread, and every lock
// that runs on it, never waits for that disk (src/commands/locking.md,
// rule 9).
//
// The work answers to the locks counted since its call arrived, as the
// body did: for a command that answers to the lock, the task answers
// "locked" before the work once a lock has begun since (as the dispatcher
// does when a worker takes a call), and the work's commit steps (a copy's
// write, a pending slot) go through the call's ArrivalGuard. A step already
// begun runs to its end; the lock does not wait for it.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/arrival_guard.h"
#include "commands/dispatcher.h"
#include "platform/call.h"

namespace quillory::commands {

// What the file work of one call sees on its worker.
struct PanelFileWork {
  platform::Reply& reply;
  AppState& state;
  AppContext& context;
  // The lock count noted when the call arrived, before its panel.
  ArrivalGuard arrival;
  WhenLocked when_locked;

  // Answers the command's "locked", for a step arrival.unless_locked() did
  // not run.
  void reject_locked() { reply.reject(when_locked.locked_error()); }
};

// Moves the call's reply into a task of the worker pool that runs
// `work(PanelFileWork&)` under the call's guard and column; returns at once.
// `work` must be copyable (a task is) and own everything it reads: the
// call's arguments are not kept.
template <class Work>
void run_panel_file_work(CommandCall& call, Work work) {
  // A task's function must be copyable; the one-shot reply is shared.
  auto reply = std::make_shared<platform::Reply>(std::move(call.reply));
  AppState& state = call.state;
  AppContext& context = call.context;
  context.services.task_pool.spawn([reply, &state, &context, arrival = call.arrival,
                                    when_locked = call.when_locked, work = std::move(work),
                                    name = std::string(call.name)] {
    if (answered_locked(when_locked, arrival, *reply)) return;
    PanelFileWork job{*reply, state, context, arrival, when_locked};
    try {
      work(job);
    } catch (const std::exception&) {
      // As the dispatcher does for a body: the call ends, not the program.
      reply->refuse("command `" + name + "` failed unexpectedly");
    }
  });
}

}  // namespace quillory::commands
