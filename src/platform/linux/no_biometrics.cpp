#include "platform/linux/no_biometrics.h"

namespace quillory::platform::linux_backend {

void NoBiometrics::evaluate(const std::string& /*reason*/, const Cancelled& cancelled, Reply reply) {
  // No prompt is ever open here, so nothing is there for a lock to end.
  if (cancelled && cancelled()) return reply(false, biometric_code::kAppCancel);
  reply(false, biometric_code::kBiometryNotAvailable);
}

}  // namespace quillory::platform::linux_backend
