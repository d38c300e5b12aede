/*
 * Checks that NoBiometrics never reports itself able to evaluate. Every evaluate call answers
 * once, before it returns, with failure: not available for a plain prompt, or application
 * cancelled when the prompt's check function returns true.
 */
#include "platform/linux/no_biometrics.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillory::platform::linux_backend {
namespace {

TEST(NoBiometrics, IsNeverAvailableAndFailsEveryPromptAsNotAvailableAtOnce) {
  NoBiometrics biometrics;
  EXPECT_FALSE(biometrics.can_evaluate());
  int replies = 0;
  biometrics.evaluate("Unlock Quillory", {}, [&](bool success, std::optional<int> code) {
    ++replies;
    EXPECT_FALSE(success);
    EXPECT_EQ(code, biometric_code::kBiometryNotAvailable);
  });
  EXPECT_EQ(replies, 1);
}

TEST(NoBiometrics, APromptThatALockGaveUpAnswersApplicationCancelled) {
  NoBiometrics biometrics;
  std::optional<int> answer;
  // The check function returns true, so the test expects kAppCancel here and not
  // kBiometryNotAvailable.
  biometrics.evaluate(
      "Unlock Quillory", [] { return true; }, [&](bool, std::optional<int> code) { answer = code; });
  EXPECT_EQ(answer, biometric_code::kAppCancel);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
