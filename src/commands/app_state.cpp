/*
 * Implements AppState's slots and the operations on them, each taking only the mutex of the slot
 * it touches. SessionLock holds the session mutex for its whole life and reaches the slot and the
 * generation through pointers, so acquire_session can return it by move. A session is replaced or
 * dropped only after its key is wiped, and the generation moves on after each change. The
 * unless-locked setters check the arrival guard under the slot's mutex, so a concurrent lock
 * either is seen or empties the slot afterwards.
 */
#include "commands/app_state.h"

#include <utility>

#include "commands/arrival_guard.h"
#include "vault/durable_write.h"

namespace quillory::commands {

namespace {

// Wipes the key's bytes in place before the optional destroys it; an empty slot is left as it is.
void wipe_slot(std::optional<vault::SessionKey>& slot) noexcept {
  if (slot) vault::wipe_session_key(*slot);
  slot.reset();
}

}  // namespace

AppState::AppState(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

// The last session still held is wiped under its mutex here, not merely destroyed.
AppState::~AppState() {
  std::lock_guard lock(session_mutex_);
  wipe_slot(session_);
}

std::filesystem::path AppState::vault_file() const {
  return data_dir_ / vault::kVaultFileName;
}

SessionLock::SessionLock(AppState& state)
    : lock_(state.session_mutex_), slot_(&state.session_), generation_(&state.generation_) {}

void SessionLock::install(vault::SessionKey session) noexcept {
  wipe_slot(*slot_);
  slot_->emplace(std::move(session));
  // Moved only after the slot holds the new key, with the mutex still held.
  generation_->fetch_add(1, std::memory_order_acq_rel);
}

void SessionLock::clear() noexcept {
  wipe_slot(*slot_);
  generation_->fetch_add(1, std::memory_order_acq_rel);
}

SessionLock acquire_session(AppState& state) {
  return SessionLock(state);
}

bool install_session_unless_locked(AppState& state, vault::SessionKey session,
                                   const ArrivalGuard& arrival) noexcept {
  SessionLock held = acquire_session(state);
  // Under the mutex: a lock counted after this look empties the slot after
  // this install, one counted before it is seen here.
  if (arrival.unless_locked([&] { held.install(std::move(session)); })) return true;
  // Refused: the lambda did not take the key, so it is still here and is wiped before it is
  // dropped.
  vault::wipe_session_key(session);
  return false;
}

std::uint64_t lock_app_state(AppState& state) {
  // First of all: work in flight (a save waiting for the data directory's
  // lock, an unlock deriving its key) sees it at its next look and gives up,
  // whatever the other slots' holders do.
  state.locks_.fetch_add(1, std::memory_order_acq_rel);
  // Example: generation 7 becomes 8 here and the clear below makes it 9, which is answered unless
  // another change comes in between.
  state.generation_.fetch_add(1, std::memory_order_acq_rel);
  {
    // Each slot's mutex is released before the next one is taken, so no two are held together.
    std::lock_guard lock(state.pending_import_mutex_);
    state.pending_import_.reset();
  }
  clear_pending_restore(state);
  SessionLock held = acquire_session(state);
  held.clear();
  return held.generation();
}

void clear_pending_restore(AppState& state) {
  std::lock_guard lock(state.pending_restore_mutex_);
  state.pending_restore_.reset();
}

void set_pending_restore(AppState& state, std::filesystem::path path) {
  std::lock_guard lock(state.pending_restore_mutex_);
  state.pending_restore_ = std::move(path);
}

std::optional<std::filesystem::path> pending_restore(AppState& state) {
  std::lock_guard lock(state.pending_restore_mutex_);
  return state.pending_restore_;
}

void set_pending_import(AppState& state, std::filesystem::path path) {
  std::lock_guard lock(state.pending_import_mutex_);
  state.pending_import_ = std::move(path);
}

std::optional<std::filesystem::path> take_pending_import(AppState& state) {
  std::lock_guard lock(state.pending_import_mutex_);
  std::optional<std::filesystem::path> taken = std::move(state.pending_import_);
  // Moving out of an optional leaves it engaged with a moved-from path, so the slot is emptied
  // explicitly.
  state.pending_import_.reset();
  return taken;
}

bool set_pending_restore_unless_locked(AppState& state, std::filesystem::path path,
                                       const ArrivalGuard& arrival) {
  std::lock_guard lock(state.pending_restore_mutex_);
  return arrival.unless_locked([&] { state.pending_restore_ = std::move(path); });
}

bool set_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                      const ArrivalGuard& arrival) {
  std::lock_guard lock(state.pending_import_mutex_);
  return arrival.unless_locked([&] { state.pending_import_ = std::move(path); });
}

bool return_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                         const ArrivalGuard& arrival) {
  std::lock_guard lock(state.pending_import_mutex_);
  return arrival.unless_locked([&] {
    // The lambda returns nothing, so the answer reflects only the lock check and is true even when
    // a newer pick kept the slot.
    if (!state.pending_import_) state.pending_import_ = std::move(path);
  });
}

}  // namespace quillory::commands
