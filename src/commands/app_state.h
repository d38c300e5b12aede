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
// The session's generation moves on with every install and every clear, and
// a lock moves it on before it even waits for the session mutex. A writer
// notes it when it starts and compares it once it holds the session again:
// any other number means the session it wrote for has ended (a lock, maybe
// followed by an unlock), so it writes nothing. It is read without the
// mutex by a writer waiting for the data directory's lock, which gives up
// as soon as it moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "vault/session_key.h"

namespace quillory::commands {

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

 private:
  friend class SessionLock;
  friend void lock_app_state(AppState& state);
  friend void clear_pending_restore(AppState& state);
  friend void set_pending_restore(AppState& state, std::filesystem::path path);
  friend std::optional<std::filesystem::path> pending_restore(AppState& state);
  friend void set_pending_import(AppState& state, std::filesystem::path path);
  friend std::optional<std::filesystem::path> take_pending_import(AppState& state);
  friend void return_pending_import(AppState& state, std::filesystem::path path);

  const std::filesystem::path data_dir_;
  std::mutex session_mutex_;
  std::optional<vault::SessionKey> session_;
  std::atomic<std::uint64_t> generation_{0};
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

// The four steps of a new session taking effect: take the session mutex,
// wipe the session there, store the new one, release.
void install_session(AppState& state, vault::SessionKey session) noexcept;

// Moves the session's generation on (so that a write waiting for the data
// directory's lock gives up), then empties the pending import, the pending
// restore and the session (wiping it), taking and releasing each mutex in
// turn. It waits only for whoever holds the session mutex, never for the
// data directory's lock (src/commands/locking.md). Cannot fail; an already
// empty slot stays so.
void lock_app_state(AppState& state);

// Forgets the pending restore. Cannot fail.
void clear_pending_restore(AppState& state);

// The pending restore: replaced by a successful pick, read (and kept) by an
// apply.
void set_pending_restore(AppState& state, std::filesystem::path path);
[[nodiscard]] std::optional<std::filesystem::path> pending_restore(AppState& state);

// The pending import: replaced by a successful pick, taken out by a delete,
// and put back after a failed removal unless a newer pick has filled the
// slot meanwhile.
void set_pending_import(AppState& state, std::filesystem::path path);
[[nodiscard]] std::optional<std::filesystem::path> take_pending_import(AppState& state);
void return_pending_import(AppState& state, std::filesystem::path path);

}  // namespace quillory::commands
