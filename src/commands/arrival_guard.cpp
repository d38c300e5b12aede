#include "commands/arrival_guard.h"

#include "commands/app_state.h"

namespace quillory::commands {

ArrivalGuard ArrivalGuard::with_session(std::uint64_t generation) const noexcept {
  return ArrivalGuard(*state_, locks_at_arrival_, generation);
}

ArrivalGuard ArrivalGuard::past_own_lock(std::uint64_t locked_at) const noexcept {
  // Its own lock is the one lock allowed since the arrival: a lock that came
  // between the look before it and its count leaves two.
  return ArrivalGuard(*state_, locks_at_arrival_ + 1, locked_at);
}

bool ArrivalGuard::lock_came() const noexcept {
  // The count first: a lock moves it before the generation.
  if (state_->lock_count() != locks_at_arrival_) return true;
  return session_ && state_->session_generation() != *session_;
}

void ArrivalGuard::give_up_in(vault::StorageEnv& env) const {
  env.lock_wait.cancelled = cancelled();
}

std::function<bool()> ArrivalGuard::cancelled() const {
  return [guard = *this] { return guard.lock_came(); };
}

}  // namespace quillory::commands
