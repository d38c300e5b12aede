#include "platform/linux/no_biometrics.h"

namespace quillory::platform::linux_backend {

void NoBiometrics::evaluate(const std::string& /*reason*/, Reply reply) {
  reply(false, biometric_code::kBiometryNotAvailable);
}

}  // namespace quillory::platform::linux_backend
