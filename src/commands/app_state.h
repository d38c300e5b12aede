// AppState: the one value that holds the command layer's mutable,
// process-wide state: the data directory and three separately locked slots.
//
//   session          the unlocked session; empty means locked
//   pending import   the CSV file last read by import_csv_pick, kept for
//                    import_csv_delete
//   pending restore  the vault file chosen by restore_vault_pick, kept for
//                    restore_vault_apply or restore_vault_dismiss
//
// Start-up creates exactly one, with the three slots empty, and it lives
// until the process ends; locking empties the slots and keeps the value. The
// data directory never changes and is read without a lock. Every slot is read
// or written only while its own mutex is held, and no code path ever holds two
// of the three mutexes at once, so there is no lock order to keep (the rules
// of every lock and wait: src/commands/locking.md). A session
// ends only by being wiped (wipe_session_key) in its slot: when a new one
// replaces it and when a lock empties the slot.
//
// The session mutex is held only for steps of microseconds in memory:
// reading the generation, copying the key, installing or emptying the slot.
// Work that takes long (key derivation, sealing, the disk, the keyring, the
// fingerprint prompt) runs on copies, without it, so a lock on the main
// thread never waits for it (src/commands/locking.md).
//
// Two counts tell work in flight what happened meanwhile, both read without
// the mutex:
// - the session's generation moves on with every install and every clear,
//   and a lock moves it on first of all. A write notes it when it starts and
//   gives up (writes nothing) once it has moved: the session it wrote for
//   has ended (a lock, maybe followed by an unlock).
// - the lock count moves on with every lock and nothing else. Every call is
//   checked against the count noted as it arrived (arrival_guard.h): an
//   unlock or a creation installs its session only if no lock has come
//   since; of two unlocks at once the last one still wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "vault/session_key.h"

namespace quillory::commands {

class ArrivalGuard;

class AppState {
 public:
  explicit AppState(std::filesystem::path data_dir);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  [[nodiscard]] const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
  [[nodiscard]] std::filesystem::path vault_file() const;
  // The session's current generation; any thread, no mutex needed.
  [[nodiscard]] std::uint64_t session_generation() const noexcept {
    return generation_.load(std::memory_order_acquire);
  }
  // How many locks have begun so far; any thread, no mutex needed.
  [[nodiscard]] std::uint64_t lock_count() const noexcept { return locks_.load(std::memory_order_acquire); }

 private:
  friend class SessionLock;
  friend std::uint64_t lock_app_state(AppState& state);
  friend void clear_pending_restore(AppState& state);
  friend void set_pending_restore(AppState& state, std::filesystem::path path);
  friend std::optional<std::filesystem::path> pending_restore(AppState& state);
  friend void set_pending_import(AppState& state, std::filesystem::path path);
  friend std::optional<std::filesystem::path> take_pending_import(AppState& state);

  friend bool set_pending_restore_unless_locked(AppState& state, std::filesystem::path path,
                                                const ArrivalGuard& arrival);
  friend bool set_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                               const ArrivalGuard& arrival);
  friend bool return_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                                  const ArrivalGuard& arrival);

  const std::filesystem::path data_dir_;
  std::mutex session_mutex_;
  std::optional<vault::SessionKey> session_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> locks_{0};
  std::mutex pending_import_mutex_;
  std::optional<std::filesystem::path> pending_import_;
  std::mutex pending_restore_mutex_;
  std::optional<std::filesystem::path> pending_restore_;
};

// The held session mutex, through which the slot is read, replaced or
// emptied; released when this object goes away. Never wait for the main
// thread while holding one: a lock on the main thread may be waiting for it
// (src/commands/locking.md).
class [[nodiscard]] SessionLock {
 public:
  explicit SessionLock(AppState& state);
  SessionLock(SessionLock&&) noexcept = default;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  [[nodiscard]] bool unlocked() const noexcept { return slot_->has_value(); }
  // The installed session. Only while unlocked().
  [[nodiscard]] vault::SessionKey& session() noexcept { return **slot_; }
  // The generation of the session held (or of the empty slot).
  [[nodiscard]] std::uint64_t generation() const noexcept {
    return generation_->load(std::memory_order_acquire);
  }
  // Wipes the session held (if any), then stores `session` in its place; a
  // new generation.
  void install(vault::SessionKey session) noexcept;
  // Wipes the session held (if any) and empties the slot; a new generation.
  void clear() noexcept;

 private:
  std::unique_lock<std::mutex> lock_;
  std::optional<vault::SessionKey>* slot_;
  std::atomic<std::uint64_t>* generation_;
};

// Takes the session mutex. An empty slot is no error here: each caller
// answers its own table's "locked" code.
[[nodiscard]] SessionLock acquire_session(AppState& state);

// A new session taking effect, unless a lock has begun since the call
// arrived (or the session `arrival` is bound to has ended): take the session
// mutex, look (arrival.unless_locked), wipe the session there and store the
// new one, release. When a lock came, `session` is wiped instead and the
// answer is false: an unlock that ends after a lock installs nothing.
[[nodiscard]] bool install_session_unless_locked(AppState& state, vault::SessionKey session,
                                                 const ArrivalGuard& arrival) noexcept;

// Moves the lock count and the session's generation on (so that work in
// flight gives up), then empties the pending import, the pending restore
// and the session (wiping it), taking and releasing each mutex in turn. Every
// holder of these mutexes keeps them for a few steps in memory, so it waits
// for nothing that takes long (src/commands/locking.md). Answers the
// session's generation as this lock leaves the empty slot: any later lock,
// and any later install, moves it on. Cannot fail; an already empty slot
// stays so.
std::uint64_t lock_app_state(AppState& state);

// Forgets the pending restore. Cannot fail.
void clear_pending_restore(AppState& state);

// The pending restore: replaced by a successful pick, read (and kept) by an
// apply.
void set_pending_restore(AppState& state, std::filesystem::path path);
[[nodiscard]] std::optional<std::filesystem::path> pending_restore(AppState& state);

// The pending import: replaced by a successful pick, taken out by a delete,
// and put back after a failed removal (return_pending_import_unless_locked,
// below) unless a newer pick has filled the slot meanwhile.
void set_pending_import(AppState& state, std::filesystem::path path);
[[nodiscard]] std::optional<std::filesystem::path> take_pending_import(AppState& state);

// The same, for work that ran on the worker pool after its call arrived:
// each stores the path only if no lock has begun since the call arrived,
// looking (arrival.unless_locked) under the slot's mutex (a lock counted
// after the look empties the slot after the store), and answers false when
// a lock came (nothing stored). The put-back still yields to a newer pick.
[[nodiscard]] bool set_pending_restore_unless_locked(AppState& state, std::filesystem::path path,
                                                     const ArrivalGuard& arrival);
[[nodiscard]] bool set_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                                    const ArrivalGuard& arrival);
[[nodiscard]] bool return_pending_import_unless_locked(AppState& state, std::filesystem::path path,
                                                       const ArrivalGuard& arrival);

}  // namespace quillory::commands
