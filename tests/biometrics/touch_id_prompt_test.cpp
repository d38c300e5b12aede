/*
 * Tests how Touch ID replies become results and how prompt_touch_id waits for one. touch_id_reply
 * maps a success flag and an optional code onto success or one of four error codes.
 * prompt_touch_id asks an authenticator and waits on an awake clock for at most 120 seconds.
 * ScriptedBiometrics plays scripted outcomes in order and can deliver them after some
 * FakeAwakeClock time. Prompts run on their own thread through std::async, so a test can advance
 * the fake clock while the prompt blocks, and a late reply to an abandoned prompt is checked not
 * to reach the next one.
 */
#include "biometrics/touch_id_prompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "fakes/fake_clocks.h"
#include "fakes/poll.h"
#include "fakes/scripted_biometrics.h"
#include "platform/linux/no_biometrics.h"

namespace quillory::biometrics {
namespace {

using namespace std::chrono_literals;
using fakes::ScriptedBiometrics;
using Outcome = ScriptedBiometrics::Outcome;

// "success" or the error's code.
std::string describe(const TouchIdResult& result) {
  return result.ok() ? "success" : std::string(error_code(result.error()));
}

// One row: what the authenticator reported, its optional numeric code, and the code (or "success")
// that describe must give.
struct ReplyCase {
  bool success;
  std::optional<int> code;
  const char* expected;
};

// Codes -2 to -4 are cancels, -6 to -8 unavailable and -9 locked. Anything else, including -1, -5,
// -10, zero, a positive code or no code, falls back to biometricsFailed.
TEST(TouchIdReply, MapsEveryAnswerOntoSuccessOrOneOfFourErrors) {
  const ReplyCase cases[] = {
      {true, std::nullopt, "success"},
      {true, -2, "success"},  // success ignores any code
      {false, -1, "biometricsFailed"},
      {false, -2, "biometricsCancelled"},
      {false, -3, "biometricsCancelled"},
      {false, -4, "biometricsCancelled"},
      {false, -5, "biometricsFailed"},
      {false, -6, "biometricsUnavailable"},
      {false, -7, "biometricsUnavailable"},
      {false, -8, "biometricsUnavailable"},
      {false, -9, "locked"},  // only the program cancels a prompt, for a lock
      {false, -10, "biometricsFailed"},
      {false, 0, "biometricsFailed"},
      {false, 1, "biometricsFailed"},
      {false, std::nullopt, "biometricsFailed"},
  };
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(describe(touch_id_reply(c.success, c.code)), c.expected)
        << "success " << c.success << ", code " << (c.code ? std::to_string(*c.code) : "none");
  }
}

class PromptTouchId : public ::testing::Test {
 protected:
  // Runs one prompt on a thread of its own, as a worker would.
  std::future<TouchIdResult> start_prompt() {
    // The returned future's destructor waits for the thread, so a test that ends early still
    // blocks until the prompt returns.
    return std::async(std::launch::async, [this] { return prompt_touch_id(authenticator, clock); });
  }
  // Waits (in real time) until the prompt is waiting on the awake clock.
  void wait_until_prompt_waits() {
    // The clock is only advanced after this, so the 119 or 120 seconds are counted from a prompt
    // that is already waiting.
    ASSERT_TRUE(fakes::poll_until([&] { return clock.waiting() > 0; })) << "the prompt never waited";
  }

  fakes::FakeAwakeClock clock;
  // Declared after clock, so it is built after the clock and destroyed before it; scripted
  // outcomes with after() are delivered as that clock's awake time reaches them.
  ScriptedBiometrics authenticator{clock};
};

// Outcomes are used in script order, one per prompt, and every prompt passes the same reason text,
// checked on the first.
TEST_F(PromptTouchId, AnswersWhatTheAuthenticatorRepliedWithTheProductReason) {
  authenticator.script(Outcome::match());
  authenticator.script(Outcome::failure(-2));
  authenticator.script(Outcome::failure(-7));
  authenticator.script(Outcome::failure(-1));
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock)), "success");
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock)), "biometricsCancelled");
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock)), "biometricsUnavailable");
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock)), "biometricsFailed");
  ASSERT_EQ(authenticator.prompts(), 4u);
  EXPECT_EQ(authenticator.reasons()[0], "Unlock Quillory");
}

TEST_F(PromptTouchId, APromptThatALockGaveUpBeforeItOpenedAnswersLockedAtOnce) {
  authenticator.script(Outcome::match());
  // When the check reports a lock before the prompt opens, the result is locked: the
  // authenticator's refused count rises and its prompts count does not.
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock, [] { return true; })), "locked");
  EXPECT_EQ(authenticator.prompts(), 0u);
  EXPECT_EQ(authenticator.refused(), 1u);
  // Asked before the prompt opens: one that says no lock came opens it.
  EXPECT_EQ(describe(prompt_touch_id(authenticator, clock, [] { return false; })), "success");
  EXPECT_EQ(authenticator.prompts(), 1u);
}

TEST_F(PromptTouchId, AnAnswerWithinTheDeadlineOfAwakeTimeCounts) {
  // The answer is scripted 119 s after the prompt starts, one second inside the 120 s deadline.
  authenticator.script(Outcome::match().after(119s));
  auto result = start_prompt();
  wait_until_prompt_waits();
  clock.advance(119s);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(describe(result.get()), "success");
}

TEST_F(PromptTouchId, APromptThatNeverAnswersFailsAfter120SecondsOfAwakeTime) {
  authenticator.script(Outcome::never());
  auto result = start_prompt();
  wait_until_prompt_waits();

  clock.advance(119s);
  // The 100 ms real-time wait only shows the prompt did not finish early; awake time, not real
  // time, decides the deadline.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout) << "still waiting one second before the end";
  clock.advance(1s);
  // The 120th second ends the wait with biometricsFailed; the 10 s real-time wait only allows for
  // thread scheduling.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(describe(result.get()), "biometricsFailed");
}

TEST_F(PromptTouchId, ALateAnswerIsDroppedAndTheNextPromptHearsOnlyItsOwn) {
  authenticator.script(Outcome::never());
  auto first = start_prompt();
  wait_until_prompt_waits();
  clock.advance(120s);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(describe(first.get()), "biometricsFailed");

  authenticator.script(Outcome::failure(-2).after(1s));
  auto second = start_prompt();
  wait_until_prompt_waits();
  // The first prompt's success arrives now, while the second one waits.
  const std::size_t delivered = authenticator.delivered();
  // answer_unanswered sends a success to the first prompt's still-open reply. The second prompt
  // must ignore it and keep waiting for its own cancel, scripted one second later.
  authenticator.answer_unanswered(true, std::nullopt);
  ASSERT_TRUE(fakes::poll_until([&] { return authenticator.delivered() > delivered; }))
      << "the late answer never arrived";
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  clock.advance(1s);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(describe(second.get()), "biometricsCancelled");
}

TEST_F(PromptTouchId, AReplyDroppedWithoutAnAnswerFailsAtOnce) {
  authenticator.script(Outcome::never());
  auto result = start_prompt();
  wait_until_prompt_waits();
  // release_unanswered drops the reply without any answer, and the prompt ends with
  // biometricsFailed while the clock has not moved.
  authenticator.release_unanswered();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "no awake time had to pass";
  EXPECT_EQ(describe(result.get()), "biometricsFailed");
}

// The clock is never advanced here, so the prompt can only return if a reply given during evaluate
// itself is kept rather than lost before the wait starts.
TEST(PromptTouchIdWithoutReader, AReplyGivenInsideEvaluateIsNotLost) {
  fakes::FakeAwakeClock clock;
  platform::linux_backend::NoBiometrics none;
  EXPECT_FALSE(touch_id_available(none));
  EXPECT_EQ(describe(prompt_touch_id(none, clock)), "biometricsUnavailable");
}

// touch_id_available asks the authenticator only; it opens no prompt.
TEST(TouchIdAvailable, FollowsTheAuthenticator) {
  fakes::FakeAwakeClock clock;
  ScriptedBiometrics authenticator(clock);
  EXPECT_TRUE(touch_id_available(authenticator));
  authenticator.set_available(false);
  EXPECT_FALSE(touch_id_available(authenticator));
  EXPECT_EQ(authenticator.prompts(), 0u) << "the test shows no prompt";
}

}  // namespace
}  // namespace quillory::biometrics
