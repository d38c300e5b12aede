#include "commands/dispatcher.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace quillory::commands {

namespace {

// `locks_at_arrival`: the lock count a call is checked against, noted as it
// arrives.
void run_body(const CommandEntry& command, platform::Call& call, AppState& state, AppContext& context,
              std::uint64_t locks_at_arrival) {
  CommandCall invocation{call.name, call.args, call.reply, state, context, locks_at_arrival};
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

bool dispatch_command(platform::Call& call, AppState& state, AppContext& context) {
  const CommandEntry* command = find_command(call.name);
  if (command == nullptr) return false;
  // Before the queue: with every worker busy, a call made before a lock
  // would otherwise be checked against the counts after it.
  const std::uint64_t locks_at_arrival = state.lock_count();
  if (command->runs == RunsOn::MainThread) {
    run_body(*command, call, state, context, locks_at_arrival);
    return true;
  }
  // A task's function must be copyable; the call (with its one-shot reply)
  // is shared instead of copied.
  auto taken = std::make_shared<platform::Call>(std::move(call));
  context.services.task_pool.spawn(
      [command, taken, &state, &context, locks_at_arrival] {
        run_body(*command, *taken, state, context, locks_at_arrival);
      });
  return true;
}

}  // namespace quillory::commands
