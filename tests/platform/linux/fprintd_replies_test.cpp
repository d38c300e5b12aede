/*
 * Checks the two functions that turn fprintd's replies into a PromptReply. One maps a D-Bus error
 * name, at the step where it arrived, to a failure with or without a biometric code. The other
 * maps a verify status and its done flag to a decision, or to nothing while the prompt should keep
 * waiting. Each test walks a table and names the failing row.
 */
#include "platform/linux/fprintd_replies.h"

#include <gtest/gtest.h>

#include "platform/biometric_authenticator.h"

namespace quillory::platform::linux_backend {
namespace {

namespace code = biometric_code;

// A success carries no code.
const PromptReply kSuccess{true, std::nullopt};
// An empty optional gives a failure with no biometric code of its own.
PromptReply failed(std::optional<int> c) {
  return {false, c};
}

// One error row: the name, the step it came at, and the reply expected. The empty name covers an
// error with no name: at lookup it reads as not available, at claim as a failure with no code.
struct ErrorCase {
  const char* error_name;
  FprintdStep step;
  PromptReply expected;
};

TEST(FprintdReplies, ServiceErrorsMapByNameAndStep) {
  const ErrorCase cases[] = {
      // Looking the reader up: only a missing enrolment is told apart.
      {"net.reactivated.Fprint.Error.NoSuchDevice", FprintdStep::kLookUp,
       failed(code::kBiometryNotAvailable)},
      {"net.reactivated.Fprint.Error.NoEnrolledPrints", FprintdStep::kLookUp,
       failed(code::kBiometryNotEnrolled)},
      {"net.reactivated.Fprint.Error.PermissionDenied", FprintdStep::kLookUp,
       failed(code::kBiometryNotAvailable)},
      {"org.freedesktop.DBus.Error.ServiceUnknown", FprintdStep::kLookUp,
       failed(code::kBiometryNotAvailable)},
      {"", FprintdStep::kLookUp, failed(code::kBiometryNotAvailable)},
      // Claiming and starting: busy elsewhere is a cancellation, not a failure.
      {"net.reactivated.Fprint.Error.AlreadyInUse", FprintdStep::kClaim, failed(code::kSystemCancel)},
      {"net.reactivated.Fprint.Error.NoEnrolledPrints", FprintdStep::kClaim,
       failed(code::kBiometryNotEnrolled)},
      {"net.reactivated.Fprint.Error.PermissionDenied", FprintdStep::kClaim,
       failed(code::kBiometryNotAvailable)},
      {"net.reactivated.Fprint.Error.NoSuchDevice", FprintdStep::kClaim, failed(code::kBiometryNotAvailable)},
      {"net.reactivated.Fprint.Error.Internal", FprintdStep::kClaim, failed(std::nullopt)},
      {"net.reactivated.Fprint.Error.ClaimDevice", FprintdStep::kClaim, failed(std::nullopt)},
      {"org.freedesktop.DBus.Error.NoReply", FprintdStep::kClaim, failed(std::nullopt)},
      {"", FprintdStep::kClaim, failed(std::nullopt)},
  };
  for (const ErrorCase& c : cases) {
    // The step is printed as a number so a mismatch shows which step it was.
    EXPECT_EQ(fprintd_reply_for_error(c.error_name, c.step), c.expected)
        << c.error_name << " at step " << static_cast<int>(c.step);
  }
}

struct StatusCase {
  const char* result;
  bool done;
  // An empty expected reply means the status decides nothing yet.
  std::optional<PromptReply> expected;
};

TEST(FprintdReplies, VerifyStatusesDecideOrKeepWaiting) {
  // Retry statuses keep waiting until done, then fail as authentication failed. No-match fails
  // whatever the flag. An unknown status such as "verify-something-new" waits while not done, then
  // fails with no code.
  const StatusCase cases[] = {
      {"verify-match", true, kSuccess},
      {"verify-no-match", true, failed(code::kAuthenticationFailed)},
      {"verify-no-match", false, failed(code::kAuthenticationFailed)},
      {"verify-retry-scan", false, std::nullopt},
      {"verify-swipe-too-short", false, std::nullopt},
      {"verify-finger-not-centered", false, std::nullopt},
      {"verify-remove-and-retry", false, std::nullopt},
      {"verify-retry-scan", true, failed(code::kAuthenticationFailed)},
      {"verify-disconnected", true, failed(std::nullopt)},
      {"verify-disconnected", false, failed(std::nullopt)},
      {"verify-unknown-error", true, failed(std::nullopt)},
      {"verify-something-new", false, std::nullopt},
      {"verify-something-new", true, failed(std::nullopt)},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(fprintd_reply_for_status(c.result, c.done), c.expected) << c.result << " done=" << c.done;
  }
}

}  // namespace
}  // namespace quillory::platform::linux_backend
