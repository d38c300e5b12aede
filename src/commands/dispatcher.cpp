#include "commands/dispatcher.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace quillory::commands {

namespace {

void run_body(const CommandEntry& command, platform::Call& call, AppState& state, AppContext& context,
              const ArrivalGuard& arrival) {
  if (answered_locked(command.when_locked, arrival, call.reply)) return;
  CommandCall invocation{call.name, call.args, call.reply, state, context, arrival, command.when_locked};
  try {
    command.body(invocation);
  } catch (const std::exception&) {
    // An internal fault (out of memory, say) ends this call, not the
    // program; the page sees a refusal, never a half answer.
    call.reply.refuse("command `" + std::string(command.name) + "` failed unexpectedly");
  }
}

}  // namespace

const CommandEntry* find_command(std::string_view name) noexcept {
  for (const CommandEntry& command : command_table()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool answered_locked(const WhenLocked& when_locked, const ArrivalGuard& arrival, platform::Reply& reply) {
  if (!when_locked.answers() || !arrival.lock_came()) return false;
  reply.reject(when_locked.locked_error());
  return true;
}

bool dispatch_command(platform::Call& call, AppState& state, AppContext& context) {
  // Before the queue: with every worker busy, a call made before a lock
  // would otherwise be checked against the counts after it.
  return dispatch_command_arrived_at(call, state, context, state.lock_count());
}

bool dispatch_command_arrived_at(platform::Call& call, AppState& state, AppContext& context,
                                 std::uint64_t locks_at_arrival) {
  const CommandEntry* command = find_command(call.name);
  if (command == nullptr) return false;
  const ArrivalGuard arrival(state, locks_at_arrival);
  if (command->runs == RunsOn::MainThread) {
    run_body(*command, call, state, context, arrival);
    return true;
  }
  // A task's function must be copyable; the call (with its one-shot reply)
  // is shared instead of copied. Looked at again as a worker takes it.
  auto taken = std::make_shared<platform::Call>(std::move(call));
  context.services.task_pool.spawn(
      [command, taken, &state, &context, arrival] { run_body(*command, *taken, state, context, arrival); });
  return true;
}

}  // namespace quillory::commands
