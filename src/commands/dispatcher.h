// dispatch_command: the one command handler behind every call from the page.
//
// It recognises the command by its whole name, byte for byte, and either
// runs it at once on the calling (main) thread (the synchronous commands) or
// moves the call into a task on the worker pool and returns at once (the
// asynchronous ones). It answers false, leaving the call untouched, for any
// other name: the shell then refuses the call as not found. Each command's
// body reads its own arguments first (arguments.h), then works, and answers
// its reply exactly once: a value, an AppError, or, for unreadable
// arguments, the plain-text refusal.
//
// The dispatcher neither orders nor serialises the asynchronous commands;
// whatever order they need comes from the application state's mutexes. It
// notes the lock count and the session's generation as each call arrives,
// and the commands compare against those, not against the counts when a
// worker starts them.
//
// The command table (command_table.cpp) lists every command with where it
// runs, the argument keys its body reads and its body. The page keeps the
// same names and keys in its own table; a test compares the two, so a
// renamed command or key cannot drift apart silently.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "platform/call.h"

namespace quillory::commands {

// One call as a command's body sees it.
struct CommandCall {
  std::string_view name;
  const platform::CallArgs& args;
  platform::Reply& reply;
  AppState& state;
  AppContext& context;
  // The lock count as the call arrived on the main thread, before any
  // queue: a call made before a lock answers as locked however long it
  // waited for a worker (src/commands/locking.md).
  std::uint64_t locks_at_arrival = 0;
};

enum class RunsOn : std::uint8_t {
  MainThread,  // on the thread that delivered the call (a panel command
               // answers later, from its file work on the pool)
  WorkerPool,  // in a task of the worker pool
};

using CommandBody = void (*)(CommandCall& call);

struct CommandEntry {
  std::string_view name;
  RunsOn runs;
  CommandBody body;
  // The keys the body reads, in the order it reads them (a test holds the
  // body to this list); empty for a command without arguments.
  std::span<const std::string_view> arguments;
};

// Every command the dispatcher takes.
[[nodiscard]] std::span<const CommandEntry> command_table() noexcept;

// The table's entry for exactly `name`, or nullptr.
[[nodiscard]] const CommandEntry* find_command(std::string_view name) noexcept;

// True when it took the call: a synchronous command has run (and answered,
// or handed its file work to a task that will), an asynchronous one has been
// handed to a task that will answer it. False for an
// unknown name; the call is then left as it was.
[[nodiscard]] bool dispatch_command(platform::Call& call, AppState& state, AppContext& context);

}  // namespace quillory::commands
