/*
 * Tests the scripted biometric prompt fake. Outcomes are queued with script and consumed one per
 * prompt that actually opens. Replies arrive on the fake's own thread, and delays run on the fake
 * awake clock. A never outcome keeps its reply until the test answers or releases it. Replies
 * gathers the callbacks under a mutex so the test thread can wait for them.
 */
#include "fakes/scripted_biometrics.h"

#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_clocks.h"
#include "fakes/poll.h"

namespace quillory::fakes {
namespace {

using namespace std::chrono_literals;
namespace code = platform::biometric_code;

// Collects the replies of prompts, with the thread each came on.
class Replies {
 public:
  // Each reply callback captures this, so the Replies object must stay alive until every prompt
  // using it has answered or been released.
  platform::BiometricAuthenticator::Reply reply() {
    return [this](bool success, std::optional<int> c) {
      std::lock_guard lock(mutex_);
      got_.push_back({success, c, std::this_thread::get_id()});
      cv_.notify_all();
    };
  }
  struct Got {
    bool success;
    std::optional<int> code;
    std::thread::id thread;
  };
  // Waits (in real time, generously) for `n` replies in all.
  std::vector<Got> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate's result is ignored: after ten seconds whatever has arrived is returned, so
    // callers check the size themselves.
    cv_.wait_for(lock, 10s, [&] { return got_.size() >= n; });
    return got_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Got> got_;
};

TEST(ScriptedBiometrics, AnswersTheScriptInOrderFromItsOwnThreadThenSucceeds) {
  FakeAwakeClock clock;
  ScriptedBiometrics biometrics(clock);
  biometrics.script(ScriptedBiometrics::Outcome::failure(code::kUserCancel));
  biometrics.script(ScriptedBiometrics::Outcome::failure(std::nullopt));
  Replies replies;
  for (int i = 0; i < 3; ++i) {
    biometrics.evaluate("Unlock Quillory", {}, replies.reply());
    replies.wait_for(static_cast<std::size_t>(i + 1));  // one at a time, so the order is the script's
  }

  const auto got = replies.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].success);
  EXPECT_EQ(got[0].code, code::kUserCancel);
  EXPECT_FALSE(got[1].success);
  EXPECT_EQ(got[1].code, std::nullopt);
  // With the script used up, a further prompt succeeds.
  EXPECT_TRUE(got[2].success);
  for (const auto& g : got) EXPECT_NE(g.thread, std::this_thread::get_id());
  EXPECT_EQ(biometrics.prompts(), 3u);
  EXPECT_EQ(biometrics.reasons().back(), "Unlock Quillory");
}

TEST(ScriptedBiometrics, ADelayedAnswerWaitsForAwakeTime) {
  FakeAwakeClock clock;
  ScriptedBiometrics biometrics(clock);
  biometrics.script(ScriptedBiometrics::Outcome::match().after(30s));
  Replies replies;
  biometrics.evaluate("Unlock Quillory", {}, replies.reply());

  // An advance made before the fake waits on the clock would be lost, so the test first polls
  // until it is waiting.
  ASSERT_TRUE(poll_until([&] { return clock.waiting() > 0; })) << "the delayed answer never waited";
  // 29 of the 30 seconds is one short, so no answer comes yet; the next second reaches the delay.
  clock.advance(29s);
  EXPECT_EQ(replies.count(), 0u);
  clock.advance(1s);
  // An advance that lands while the fake's thread is between reading the
  // clock and waiting again wakes nobody: nudge until the answer is out.
  ASSERT_TRUE(poll_until([&] {
    if (replies.count() > 0) return true;
    clock.advance(0s);
    return false;
  })) << "no answer after the delay";
  const auto got = replies.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].success);
}

TEST(ScriptedBiometrics, APromptThatNeverAnswersKeepsItsReplyUntilAnsweredLateOrDropped) {
  FakeAwakeClock clock;
  ScriptedBiometrics biometrics(clock);
  biometrics.script(ScriptedBiometrics::Outcome::never());
  biometrics.script(ScriptedBiometrics::Outcome::never());
  Replies replies;
  biometrics.evaluate("Unlock Quillory", {}, replies.reply());
  ASSERT_EQ(biometrics.unanswered(), 1u);
  biometrics.answer_unanswered(false, code::kSystemCancel);
  const auto got = replies.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, code::kSystemCancel);

  // Dropped: the reply (and whatever it holds) goes away without being called.
  auto calls = std::make_shared<int>(0);
  auto held = std::make_shared<int>(0);
  // The callback holds a copy of held, which keeps that object alive while the fake stores the
  // reply; this prompt takes the second never outcome.
  biometrics.evaluate("Unlock Quillory", {}, [calls, held](bool, std::optional<int>) { ++*calls; });
  std::weak_ptr<int> watch = held;
  held.reset();
  EXPECT_FALSE(watch.expired());
  // Releasing destroys the stored callback without calling it, which frees held.
  biometrics.release_unanswered();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(biometrics.unanswered(), 0u);
}

TEST(ScriptedBiometrics, APromptThatALockGaveUpNeitherOpensNorTakesItsOutcome) {
  FakeAwakeClock clock;
  ScriptedBiometrics biometrics(clock);
  biometrics.script(ScriptedBiometrics::Outcome::failure(code::kAuthenticationFailed));
  Replies replies;
  // A predicate that returns true stops the prompt before it opens. The reply is kAppCancel, no
  // prompt is counted, and the scripted failure stays queued.
  biometrics.evaluate(
      "Unlock Quillory", [] { return true; }, replies.reply());
  auto got = replies.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, code::kAppCancel);
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
  EXPECT_EQ(biometrics.prompts(), 0u);
  EXPECT_EQ(biometrics.refused(), 1u);

  biometrics.evaluate(
      "Unlock Quillory", [] { return false; }, replies.reply());
  got = replies.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].code, code::kAuthenticationFailed) << "the scripted outcome waited for the next prompt";
  EXPECT_EQ(biometrics.prompts(), 1u);
}

TEST(ScriptedBiometrics, AvailabilityIsWhatTheTestSets) {
  FakeAwakeClock clock;
  ScriptedBiometrics biometrics(clock);
  // Availability is true until set_available changes it.
  EXPECT_TRUE(biometrics.can_evaluate());
  biometrics.set_available(false);
  EXPECT_FALSE(biometrics.can_evaluate());
}

}  // namespace
}  // namespace quillory::fakes
