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
// notes the lock count as each call arrives, and the call is held to that
// count (its ArrivalGuard), not to the count when a worker starts it. For a
// command that answers to the lock, the dispatcher answers "locked" in
// place of the body once a lock has begun since the arrival, on the main
// thread and on a worker alike (src/commands/locking.md, "The lock's rule").
//
// The command table (command_table.cpp) lists every command with where it
// runs, how it answers to a lock, the argument keys its body reads and its
// body. The page keeps the same names and keys in its own table; a test
// compares the two, so a renamed command or key cannot drift apart
// silently.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/arrival_guard.h"
#include "platform/call.h"

namespace quillory::commands {

// How a command answers to a lock that begins after its call arrived: a
// column of the command table that no entry can leave out (it has no
// default). The rule and each command's choice: src/commands/locking.md.
class WhenLocked {
 public:
  using LockedError = nlohmann::json (*)();

  // It answers to the lock: the dispatcher answers `locked()` (the Locked
  // row of the command's own error table) in place of the body once a lock
  // has begun since the call arrived, and each commit step of the body goes
  // through the call's ArrivalGuard.
  static constexpr WhenLocked answers_locked(LockedError locked) noexcept { return WhenLocked(locked); }
  // It goes on after a lock; its entry says why.
  static constexpr WhenLocked goes_on() noexcept { return WhenLocked(nullptr); }

  [[nodiscard]] constexpr bool answers() const noexcept { return locked_ != nullptr; }
  // The command's "locked" error object. Only for a command that answers.
  [[nodiscard]] nlohmann::json locked_error() const { return locked_(); }

 private:
  constexpr explicit WhenLocked(LockedError locked) noexcept : locked_(locked) {}

  LockedError locked_;
};

// One call as a command's body sees it.
struct CommandCall {
  std::string_view name;
  const platform::CallArgs& args;
  platform::Reply& reply;
  AppState& state;
  AppContext& context;
  // The lock count as the call arrived on the main thread, before any
  // queue: a call made before a lock answers as locked however long it
  // waited for a worker, and every commit step of the body looks through it
  // (src/commands/locking.md).
  ArrivalGuard arrival;
  // The command's column of the table.
  WhenLocked when_locked;

  // Answers the command's "locked": for a step that arrival.unless_locked()
  // did not run. Only for a command that answers to the lock.
  void reject_locked() { reply.reject(when_locked.locked_error()); }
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
  WhenLocked when_locked;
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

// The same for a call whose lock count at arrival was noted before: the
// shell's calls come through dispatch_command, which notes it as they
// arrive; a test hands the count from before a lock, as a call that waited
// behind that lock would carry.
[[nodiscard]] bool dispatch_command_arrived_at(platform::Call& call, AppState& state, AppContext& context,
                                               std::uint64_t locks_at_arrival);

// The dispatcher's answer to a lock, before the body, and before the file
// work that a panel command hands to the pool: for a command that answers to
// the lock, once a lock has begun since the call arrived, answers its
// "locked" on `reply` and says true; otherwise leaves `reply` and says false.
[[nodiscard]] bool answered_locked(const WhenLocked& when_locked, const ArrivalGuard& arrival,
                                   platform::Reply& reply);

}  // namespace quillory::commands
