// ScriptedBiometrics: a fingerprint prompt that answers what the test
// scripted.
//
// Each evaluate() takes the next scripted outcome, or the default outcome
// (success) when the script is empty: success, a failure code (or none), each
// optionally after a delay of awake time on the given clock, or no answer at
// all. Replies always come from the fake's own thread, never from inside
// evaluate(). A prompt that never answers keeps its reply until the test
// answers it late (answer_unanswered) or drops it uncalled
// (release_unanswered, or the fake's end), which is what a caller sees when
// the system gives up on a prompt without a word. end_open_prompts() (a
// lock) has every prompt not answered yet answer "application cancelled"
// instead: one that would never answer, at once; one scripted to answer
// later, at its time, as a service that is slow to stop its verification.
// A prompt whose `cancelled` answers true (asked under the fake's mutex,
// which end_open_prompts() takes too) is not opened: it takes no scripted
// outcome, is not counted in prompts() but in refused(), and answers
// "application cancelled" from the fake's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/awake_clock.h"
#include "platform/biometric_authenticator.h"

namespace quillory::fakes {

class ScriptedBiometrics final : public platform::BiometricAuthenticator {
 public:
  struct Outcome {
    bool success = true;
    std::optional<int> code;
    std::chrono::nanoseconds delay{0};
    bool answers = true;

    static Outcome match() { return {}; }
    static Outcome failure(std::optional<int> code) { return {false, code}; }
    static Outcome never() { return {false, std::nullopt, {}, false}; }
    [[nodiscard]] Outcome after(std::chrono::nanoseconds wait) const {
      Outcome delayed = *this;
      delayed.delay = wait;
      return delayed;
    }
  };

  explicit ScriptedBiometrics(platform::AwakeClock& clock)
      : clock_(clock), worker_([this] { deliver_replies(); }) {}
  ScriptedBiometrics(const ScriptedBiometrics&) = delete;
  ScriptedBiometrics& operator=(const ScriptedBiometrics&) = delete;
  ~ScriptedBiometrics() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

  [[nodiscard]] bool can_evaluate() override {
    std::lock_guard lock(mutex_);
    return available_;
  }

  void evaluate(const std::string& reason, const Cancelled& cancelled, Reply reply) override {
    {
      std::lock_guard lock(mutex_);
      if (cancelled && cancelled()) {
        ++refused_;
        pending_.push_back({clock_.now(), std::move(reply), false, platform::biometric_code::kAppCancel});
        cv_.notify_all();
        return;
      }
      reasons_.push_back(reason);
      Outcome outcome = default_;
      if (!script_.empty()) {
        outcome = script_.front();
        script_.pop_front();
      }
      if (!outcome.answers) {
        unanswered_.push_back(std::move(reply));
        return;
      }
      pending_.push_back({clock_.now() + outcome.delay, std::move(reply), outcome.success, outcome.code});
    }
    cv_.notify_all();
  }

  void end_open_prompts() override {
    {
      std::lock_guard lock(mutex_);
      ++ends_;
      const auto now = clock_.now();
      for (Pending& pending : pending_) {
        pending.success = false;
        pending.code = platform::biometric_code::kAppCancel;
      }
      for (Reply& reply : unanswered_) {
        pending_.push_back({now, std::move(reply), false, platform::biometric_code::kAppCancel});
      }
      unanswered_.clear();
    }
    cv_.notify_all();
  }
  // How many times the open prompts were ended.
  [[nodiscard]] std::size_t ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }

  void set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
  }
  // Appends outcomes for the next prompts, in order.
  void script(Outcome outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(outcome);
  }
  void set_default(Outcome outcome) {
    std::lock_guard lock(mutex_);
    default_ = outcome;
  }

  // How many prompts were started, and with which reasons.
  [[nodiscard]] std::size_t prompts() const {
    std::lock_guard lock(mutex_);
    return reasons_.size();
  }
  [[nodiscard]] std::vector<std::string> reasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
  }
  // How many prompts were kept from opening by their `cancelled`.
  [[nodiscard]] std::size_t refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  // How many replies have been called so far.
  [[nodiscard]] std::size_t delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  [[nodiscard]] std::size_t unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_.size();
  }

  // Answers every prompt that had no answer, now, from the fake's thread.
  void answer_unanswered(bool success, std::optional<int> code) {
    {
      std::lock_guard lock(mutex_);
      for (Reply& reply : unanswered_) pending_.push_back({clock_.now(), std::move(reply), success, code});
      unanswered_.clear();
    }
    cv_.notify_all();
  }
  // Drops the replies of the prompts that had no answer, without calling them.
  void release_unanswered() {
    std::vector<Reply> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(unanswered_);
    }
  }

 private:
  struct Pending {
    platform::AwakeClock::Instant due;
    Reply reply;
    bool success;
    std::optional<int> code;
  };

  void deliver_replies() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = pending_.begin();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->due < next->due) next = it;
      }
      const auto now = clock_.now();
      if (next->due > now) {
        clock_.wait_for(cv_, lock, next->due - now);
        continue;
      }
      Pending due = std::move(*next);
      pending_.erase(next);
      lock.unlock();
      due.reply(due.success, due.code);
      lock.lock();
      ++delivered_;
    }
  }

  platform::AwakeClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool available_ = true;
  Outcome default_ = Outcome::match();
  std::deque<Outcome> script_;
  std::deque<Pending> pending_;
  std::vector<Reply> unanswered_;
  std::vector<std::string> reasons_;
  std::size_t delivered_ = 0;
  std::size_t ends_ = 0;
  std::size_t refused_ = 0;
  std::thread worker_;
};

}  // namespace quillory::fakes
