// FakePasteboard: the system clipboard as a value the test can inspect.
//
// Writes record the text and the concealed marker and raise the change
// count, as the real clipboard does; another_program_copies() stands for the
// user copying elsewhere (the count rises, our marker is gone). fail_writes()
// makes every write fail without touching the contents. When given the main
// thread, every call made from another thread is counted in off_main_calls().
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/main_thread.h"
#include "platform/pasteboard.h"
#include "platform/secure_bytes.h"

namespace quillory::fakes {

class FakePasteboard final : public platform::Pasteboard {
 public:
  explicit FakePasteboard(const platform::MainThread* main_thread = nullptr) : main_thread_(main_thread) {}

  [[nodiscard]] std::optional<std::int64_t> write_concealed(std::string_view text) override {
    note_call();
    std::lock_guard lock(mutex_);
    if (fail_writes_) return std::nullopt;
    contents_ = SecureText(text);
    concealed_ = true;
    ++writes_;
    return ++change_count_;
  }
  [[nodiscard]] std::int64_t change_count() override {
    note_call();
    std::lock_guard lock(mutex_);
    return change_count_;
  }
  void clear() override {
    note_call();
    std::lock_guard lock(mutex_);
    contents_.reset();
    concealed_ = false;
    ++clears_;
    ++change_count_;
  }

  // Test side.
  void fail_writes(bool on = true) {
    std::lock_guard lock(mutex_);
    fail_writes_ = on;
  }
  void another_program_copies(std::string_view text) {
    std::lock_guard lock(mutex_);
    contents_ = SecureText(text);
    concealed_ = false;
    ++change_count_;
  }
  // nullopt when the clipboard is empty (an empty text is a value).
  [[nodiscard]] std::optional<SecureText> contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
  }
  [[nodiscard]] bool concealed() const {
    std::lock_guard lock(mutex_);
    return concealed_;
  }
  [[nodiscard]] std::int64_t current_change_count() const {
    std::lock_guard lock(mutex_);
    return change_count_;
  }
  [[nodiscard]] int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  [[nodiscard]] int clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
  }
  // Every call of the Pasteboard interface, successful or not.
  [[nodiscard]] int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  [[nodiscard]] int off_main_calls() const {
    std::lock_guard lock(mutex_);
    return off_main_calls_;
  }

 private:
  void note_call() {
    const bool off_main = main_thread_ != nullptr && !main_thread_->is_current();
    std::lock_guard lock(mutex_);
    ++calls_;
    if (off_main) ++off_main_calls_;
  }

  const platform::MainThread* main_thread_;
  mutable std::mutex mutex_;
  std::optional<SecureText> contents_;
  bool concealed_ = false;
  bool fail_writes_ = false;
  std::int64_t change_count_ = 100;
  int writes_ = 0;
  int clears_ = 0;
  int calls_ = 0;
  int off_main_calls_ = 0;
};

}  // namespace quillory::fakes
