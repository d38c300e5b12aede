// ArrivalGuard: the lock's rule for one call, held in one place
// (src/commands/locking.md, "The lock's rule").
//
// A call answers to the locks that begin after it arrived. The dispatcher
// notes the lock count as the call arrives on the main thread, before any
// queue, and for a command that answers to the lock (its column in the
// command table) answers "locked" in place of the body once a lock has
// begun since. What the body then does that outlives it (installs a
// session, stores a pending slot, writes or replaces a file, opens a
// prompt, puts text on the clipboard) goes through unless_locked(), which
// looks at the count right before that step:
// - a step in memory runs inside its slot's function of AppState, under the
//   mutex that a lock takes to empty that slot, so no lock lands between
//   the look and the step (one counted just after the look empties the
//   slot just after the step);
// - a step on a disk or in another service may finish once it has begun,
//   and the lock waits for none: the storage layer looks through
//   give_up_in() while it waits for the data directory's lock and once more
//   right before the disk changes; a prompt looks through cancelled() under
//   the lock of its authenticator's open prompts, which a lock's
//   end_open_prompts() takes after moving the count.
//
// A write for the session ends also with the session it began with
// (with_session): a lock, or another session installed since, gives it up.
// A copy is a value of two words; every look reads the counts without any
// mutex.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "vault/storage_env.h"

namespace quillory::commands {

class AppState;

class ArrivalGuard {
 public:
  // `locks_at_arrival`: the lock count as the call arrived.
  ArrivalGuard(const AppState& state, std::uint64_t locks_at_arrival) noexcept
      : state_(&state), locks_at_arrival_(locks_at_arrival) {}

  // The same call's guard, ended also by the end of the session of
  // `generation` (the one its write began with).
  [[nodiscard]] ArrivalGuard with_session(std::uint64_t generation) const noexcept;

  // The guard of work that goes on after the lock its own call made (a
  // restore; `locked_at` is the generation that lock left): any other lock
  // counted since the arrival, before that one or after it, gives it up, and
  // so does a session installed after it.
  [[nodiscard]] ArrivalGuard past_own_lock(std::uint64_t locked_at) const noexcept;

  // True once a lock has begun since the call arrived, or the session it is
  // bound to has ended. Any thread, no mutex needed.
  [[nodiscard]] bool lock_came() const noexcept;

  // Runs `step` unless lock_came(), looked at right before it. Answers
  // whether it ran, or for a step with a value that value (nullopt when a
  // lock came and the step did not run).
  template <std::invocable Step>
  [[nodiscard]] auto unless_locked(Step&& step) const {
    using Value = std::invoke_result_t<Step>;
    if constexpr (std::is_void_v<Value>) {
      if (lock_came()) return false;
      std::forward<Step>(step)();
      return true;
    } else {
      if (lock_came()) return std::optional<Value>();
      return std::optional<Value>(std::forward<Step>(step)());
    }
  }

  // The same look for the storage layer: `env` gives up its wait for the
  // data directory's lock, and a write its last look before the disk
  // changes, once lock_came().
  void give_up_in(vault::StorageEnv& env) const;

  // The same look as a predicate, for a step that must take it elsewhere
  // (the fingerprint prompt asks it under its authenticator's lock).
  [[nodiscard]] std::function<bool()> cancelled() const;

 private:
  ArrivalGuard(const AppState& state, std::uint64_t locks_at_arrival,
               std::optional<std::uint64_t> session) noexcept
      : state_(&state), locks_at_arrival_(locks_at_arrival), session_(session) {}

  const AppState* state_;
  std::uint64_t locks_at_arrival_;
  std::optional<std::uint64_t> session_;  // the generation of the session it is bound to
};

}  // namespace quillory::commands
