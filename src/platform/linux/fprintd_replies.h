// How the fingerprint service's answers (net.reactivated.Fprint) become the
// prompt replies of BiometricAuthenticator, in its LocalAuthentication codes.
//
// Looking the reader up (the default device, the enrolled fingers): no
// enrolled finger is "not enrolled" (-7); any other failure there, the
// service missing included, is "not available" (-6).
// Claiming the reader and starting the verification: a reader in use
// elsewhere is "system cancelled" (-4), no enrolled finger -7, a refused
// permission or a vanished device -6, anything else a failure without code.
// VerifyStatus: a match is success, no match "authentication failed" (-1), a
// disconnected reader or a driver error a failure without code; the retry
// statuses keep the verification going.
#pragma once

#include <optional>
#include <string_view>

namespace quillory::platform::linux_backend {

struct PromptReply {
  bool success = false;
  std::optional<int> code;
  friend bool operator==(const PromptReply&, const PromptReply&) = default;
};

enum class FprintdStep {
  kLookUp,  // GetDefaultDevice, ListEnrolledFingers
  kClaim,   // Claim, VerifyStart
};

// `error_name` is the D-Bus error name, empty when the failure was local
// (no connection, no reply).
[[nodiscard]] PromptReply fprintd_reply_for_error(std::string_view error_name, FprintdStep step);

// The reply a VerifyStatus signal decides, or nullopt while the verification
// goes on.
[[nodiscard]] std::optional<PromptReply> fprintd_reply_for_status(std::string_view result, bool done);

}  // namespace quillory::platform::linux_backend
