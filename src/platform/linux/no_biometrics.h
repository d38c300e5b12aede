// NoBiometrics: the authenticator of a machine without a usable fingerprint
// reader. It is never available, and a prompt fails at once with "not
// available" (-6), or "application cancelled" (-9) when `cancelled` says a
// lock gave it up, replying before evaluate() returns.
#pragma once

#include "platform/biometric_authenticator.h"

namespace quillory::platform::linux_backend {

class NoBiometrics final : public BiometricAuthenticator {
 public:
  [[nodiscard]] bool can_evaluate() override { return false; }
  void evaluate(const std::string& reason, const Cancelled& cancelled, Reply reply) override;
  // Its prompts answer at once: none is ever open.
  void end_open_prompts() override {}
};

}  // namespace quillory::platform::linux_backend
