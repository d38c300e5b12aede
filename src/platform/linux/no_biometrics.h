// NoBiometrics: the authenticator of a machine without a usable fingerprint
// reader. It is never available, and a prompt fails at once with "not
// available" (-6), replying before evaluate() returns.
#pragma once

#include "platform/biometric_authenticator.h"

namespace quillory::platform::linux_backend {

class NoBiometrics final : public BiometricAuthenticator {
 public:
  [[nodiscard]] bool can_evaluate() override { return false; }
  void evaluate(const std::string& reason, Reply reply) override;
  // Its prompts answer at once: none is ever open.
  void end_open_prompts() override {}
};

}  // namespace quillory::platform::linux_backend
