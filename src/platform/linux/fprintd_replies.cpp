/*
 * Turns fprintd's D-Bus error names and VerifyStatus results into prompt replies. Errors are
 * matched by name, with the step deciding how broadly an unknown failure is read. Statuses either
 * settle the reply or, for the retry ones without done, return nullopt so the caller keeps waiting
 * for a finger.
 */
#include "platform/linux/fprintd_replies.h"

#include <array>

#include "platform/biometric_authenticator.h"

namespace quillory::platform::linux_backend {
namespace {

namespace code = biometric_code;

constexpr std::string_view kAlreadyInUse = "net.reactivated.Fprint.Error.AlreadyInUse";
constexpr std::string_view kNoEnrolledPrints = "net.reactivated.Fprint.Error.NoEnrolledPrints";
constexpr std::string_view kPermissionDenied = "net.reactivated.Fprint.Error.PermissionDenied";
constexpr std::string_view kNoSuchDevice = "net.reactivated.Fprint.Error.NoSuchDevice";

// Statuses after which the reader keeps waiting for a finger.
constexpr std::array<std::string_view, 4> kRetryStatuses = {
    "verify-retry-scan",
    "verify-swipe-too-short",
    "verify-finger-not-centered",
    "verify-remove-and-retry",
};

PromptReply failure(std::optional<int> failure_code) {
  return {false, failure_code};
}

}  // namespace

PromptReply fprintd_reply_for_error(std::string_view error_name, FprintdStep step) {
  // Checked before the step, so NoEnrolledPrints during kLookUp still gives kBiometryNotEnrolled
  // rather than kBiometryNotAvailable.
  if (error_name == kNoEnrolledPrints) return failure(code::kBiometryNotEnrolled);
  // Every other lookup failure, a local one with an empty name included, is not available.
  if (step == FprintdStep::kLookUp) return failure(code::kBiometryNotAvailable);
  if (error_name == kAlreadyInUse) return failure(code::kSystemCancel);
  if (error_name == kPermissionDenied || error_name == kNoSuchDevice)
    return failure(code::kBiometryNotAvailable);
  // At the claim step, unknown names and local failures (empty name) carry no code.
  return failure(std::nullopt);
}

std::optional<PromptReply> fprintd_reply_for_status(std::string_view result, bool done) {
  if (result == "verify-match") return PromptReply{true, std::nullopt};
  if (result == "verify-no-match") return failure(code::kAuthenticationFailed);
  for (std::string_view retry : kRetryStatuses) {
    if (result == retry) {
      // A retry status that ends the verification leaves the finger unrecognised.
      if (done) return failure(code::kAuthenticationFailed);
      return std::nullopt;
    }
  }
  // "verify-disconnected", "verify-unknown-error" and statuses we do not know.
  if (result == "verify-disconnected" || result == "verify-unknown-error" || done)
    return failure(std::nullopt);
  // An unrecognised status without done settles nothing, so the wait goes on.
  return std::nullopt;
}

}  // namespace quillory::platform::linux_backend
