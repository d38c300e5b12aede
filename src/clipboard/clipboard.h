// Clipboard: copying text to the system clipboard, marked as concealed, and
// removing it again after a delay of awake time or at once on a lock.
//
// A copy is removed only while the clipboard still holds exactly what this
// program put there (the pasteboard's change count still matches): if the
// user or another program has copied something since, nothing is removed.
//
// One Clipboard exists per process; start-up creates it and hands it to the
// commands and the lock hooks. It owns the clear state (expected change
// count, deadline, generation) and the "clipboard-clear" thread, which is
// started by the first copy whose pasteboard write succeeds. That is the one
// start attempt: a failure is remembered and every later copy answers Timer.
//
// Threads: every pasteboard operation runs on the main thread; callers on
// other threads hand it over with MainThread::run_sync and wait. Copies are
// meant to run on the main thread (the dispatcher's synchronous commands),
// which keeps them in order; two copies from other threads at once could arm
// their clears in the opposite order of their writes. The state
// mutex is never held during pasteboard work or while waiting for the main
// thread, since the main thread takes it itself (copy, timed-clear job); the
// rules of every lock and wait are in src/commands/locking.md.
//
// The clear thread runs for the life of the object. The destructor stops and
// joins it; it must not run on the main thread while the clear thread may be
// waiting for it, and the MainThread must outlive this object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "clipboard/clear_thread.h"
#include "clipboard/clipboard_error.h"
#include "platform/awake_clock.h"
#include "platform/main_thread.h"
#include "platform/pasteboard.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::clipboard {

inline constexpr std::size_t kMaxTextBytes = 4096;  // UTF-8 bytes, not characters
inline constexpr std::uint16_t kMinClearSeconds = 5;
inline constexpr std::uint16_t kMaxClearSeconds = 300;

// What the clear thread acts on; guarded by the Clipboard's state mutex.
struct ClipboardClearState {
  // The change count right after our last armed write; never cleared once set.
  std::optional<std::int64_t> expectedChangeCount;
  // When the clear thread must act, on the awake clock; absent: nothing pending.
  std::optional<platform::AwakeClock::Instant> deadline;
  // Raised by every armed copy and every clear-now that finds a copy; a timed
  // clear acts only if it has not moved since the deadline was taken.
  std::uint64_t generation = 0;
};

class Clipboard {
 public:
  Clipboard(platform::Pasteboard& pasteboard, platform::MainThread& main_thread, platform::AwakeClock& clock,
            ThreadStarter start_thread = start_system_thread);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // The body of the copy_to_clipboard command, normally on the main thread.
  // Checks, in this order: the text's length (TooLong), the delay (Seconds);
  // then writes (Pasteboard), makes sure the clear thread runs (Timer: the
  // text stays on the clipboard, unarmed) and arms the timed clear. `text` is
  // wiped when it is released, whatever the outcome.
  [[nodiscard]] Result<void, ClipboardError> copy_to_clipboard(SecureText text,
                                                               std::uint16_t clearAfterSeconds);

  // Removes our last armed copy at once if the clipboard still holds it and
  // cancels the pending timed clear. From any thread; never fails; does
  // nothing before the first armed copy.
  void clear_clipboard_now();

  // For tests: the clear thread is waiting and has already looked at the
  // clock's current reading, so nothing that is due now is still unhandled.
  [[nodiscard]] bool clear_thread_settled() const;
  [[nodiscard]] bool timed_clear_pending() const;
  [[nodiscard]] bool clear_thread_running() const;

 private:
  std::optional<std::int64_t> write_pasteboard(std::string_view text);  // main thread only
  bool start_clipboard_clear_thread();
  void clipboard_clear_worker();
  void clear_pasteboard_job(std::uint64_t generation, std::int64_t expected);  // main thread only
  void clear_pasteboard_now_job(std::int64_t expected);                        // main thread only
  void run_on_main_thread(const std::function<void()>& job);

  platform::Pasteboard& pasteboard_;
  platform::MainThread& main_thread_;
  platform::AwakeClock& clock_;
  ThreadStarter start_thread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;                // the clear thread is its only waiter
  std::optional<ClipboardClearState> state_;    // created on first use, never dropped
  bool stopping_ = false;                       // set only by the destructor
  bool settled_ = false;                        // the clear thread is waiting
  platform::AwakeClock::Instant settled_at_{};  // the clock reading it last acted on

  std::once_flag start_once_;
  std::atomic<bool> thread_running_{false};
  std::atomic<bool> worker_exited_{false};
  std::thread worker_;
};

}  // namespace quillory::clipboard
