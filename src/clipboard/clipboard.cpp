#include "clipboard/clipboard.h"

#include <cstdio>
#include <cstdlib>

namespace quillory::clipboard {
namespace {

[[noreturn]] void internal_fault(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

Clipboard::Clipboard(platform::Pasteboard& pasteboard, platform::MainThread& main_thread,
                     platform::AwakeClock& clock, ThreadStarter start_thread)
    : pasteboard_(pasteboard),
      main_thread_(main_thread),
      clock_(clock),
      start_thread_(std::move(start_thread)) {}

Clipboard::~Clipboard() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A clock's timed wait may briefly drop the mutex before it blocks (a test
  // clock registering its waiter), where one notification can be missed:
  // keep notifying until the thread has seen the flag.
  while (!worker_exited_.load()) {
    wake_.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker_.join();
}

Result<void, ClipboardError> Clipboard::copy_to_clipboard(SecureText text, std::uint16_t clearAfterSeconds) {
  // The length test comes first: a too-long text with a bad delay is TooLong.
  if (text.size() > kMaxTextBytes) return err(ClipboardError::TooLong);
  if (clearAfterSeconds < kMinClearSeconds || clearAfterSeconds > kMaxClearSeconds) {
    return err(ClipboardError::Seconds);
  }

  // write_pasteboard_job when called off the main thread.
  std::optional<std::int64_t> change_count;
  run_on_main_thread([&] { change_count = write_pasteboard(text.view()); });
  if (!change_count) return err(ClipboardError::Pasteboard);

  // Not running: the copy stays on the clipboard unarmed, so neither a timer
  // nor a later clear-now removes it.
  if (!start_clipboard_clear_thread()) return err(ClipboardError::Timer);

  {
    std::lock_guard lock(mutex_);
    if (!state_) state_.emplace();
    state_->generation += 1;
    state_->expectedChangeCount = *change_count;
    state_->deadline = clock_.now() + std::chrono::seconds(clearAfterSeconds);
  }
  wake_.notify_one();
  return {};
}

void Clipboard::clear_clipboard_now() {
  std::int64_t expected = 0;
  {
    std::lock_guard lock(mutex_);
    // Before the first armed copy there is nothing of ours to remove, and no
    // state is created here.
    if (!state_ || !state_->expectedChangeCount) return;
    expected = *state_->expectedChangeCount;
    state_->generation += 1;
    state_->deadline.reset();
  }
  wake_.notify_one();
  run_on_main_thread([&] { clear_pasteboard_now_job(expected); });
}

bool Clipboard::clear_thread_settled() const {
  std::lock_guard lock(mutex_);
  if (!settled_ || !state_) return false;
  return !state_->deadline || settled_at_ >= clock_.now();
}

bool Clipboard::timed_clear_pending() const {
  std::lock_guard lock(mutex_);
  return state_ && state_->deadline.has_value();
}

bool Clipboard::clear_thread_running() const {
  return thread_running_.load();
}

std::optional<std::int64_t> Clipboard::write_pasteboard(std::string_view text) {
  return pasteboard_.write_concealed(text);
}

bool Clipboard::start_clipboard_clear_thread() {
  // One attempt for the life of the object; concurrent first calls make one.
  std::call_once(start_once_, [this] {
    std::optional<std::thread> thread = start_thread_([this] { clipboard_clear_worker(); });
    if (thread) {
      worker_ = std::move(*thread);
      thread_running_.store(true);
    }
  });
  return thread_running_.load();
}

void Clipboard::clipboard_clear_worker() {
  name_current_thread(kClearThreadName);
  std::unique_lock lock(mutex_);
  if (!state_) state_.emplace();
  while (!stopping_) {
    ClipboardClearState& state = *state_;
    if (!state.deadline) {
      settled_ = true;
      wake_.wait(lock);
      settled_ = false;
      continue;
    }
    const platform::AwakeClock::Instant now = clock_.now();
    if (now < *state.deadline) {
      // Woken by a signal, by the time-out or spuriously: look again.
      settled_ = true;
      settled_at_ = now;
      clock_.wait_for(wake_, lock, *state.deadline - now);
      settled_ = false;
      continue;
    }
    const std::uint64_t generation = state.generation;
    const std::optional<std::int64_t> expected = state.expectedChangeCount;
    state.deadline.reset();
    lock.unlock();
    if (expected) run_on_main_thread([&] { clear_pasteboard_job(generation, *expected); });
    lock.lock();
  }
  lock.unlock();
  worker_exited_.store(true);
}

void Clipboard::clear_pasteboard_job(std::uint64_t generation, std::int64_t expected) {
  bool same = false;
  {
    std::lock_guard lock(mutex_);
    same = state_ && state_->generation == generation;
  }
  if (same && pasteboard_.change_count() == expected) pasteboard_.clear();
}

void Clipboard::clear_pasteboard_now_job(std::int64_t expected) {
  // Only the change count decides here: after our clear it has moved, so a
  // second clear-now leaves whatever came next alone.
  if (pasteboard_.change_count() == expected) pasteboard_.clear();
}

void Clipboard::run_on_main_thread(const std::function<void()>& job) {
  if (main_thread_.is_current()) {
    job();
    return;
  }
  bool ran = false;
  main_thread_.run_sync([&] {
    job();
    ran = true;
  });
  if (!ran) internal_fault("clipboard work ran on the main thread");
}

}  // namespace quillory::clipboard
