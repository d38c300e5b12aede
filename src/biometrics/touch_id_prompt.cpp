#include "biometrics/touch_id_prompt.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quillory::biometrics {

namespace code = platform::biometric_code;

namespace {

// The one byte a prompt's channel carries: the error's index, or this marker
// for success (outside the table's index range).
constexpr std::uint8_t kSuccessMarker = 0xFF;
static_assert(kSuccessMarker >= kBiometricErrorCount);

std::uint8_t encode(const TouchIdResult& result) noexcept {
  return result.ok() ? kSuccessMarker : biometric_error_index(result.error());
}

TouchIdResult decode(std::uint8_t byte) noexcept {
  if (byte == kSuccessMarker) return {};
  return err(static_cast<BiometricError>(byte));
}

// What the two ends of one prompt's channel share.
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::uint8_t> message;  // at most one is ever sent
  bool sender_gone = false;
};

// The sending end. It lives in the reply handed to the authenticator; when
// the last copy of that reply is dropped, the channel closes, so a reply the
// system throws away uncalled ends the wait at once.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() {
    std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
    channel_->cv.notify_all();
  }

  // A second send, or one after the receiver has given up, changes nothing
  // that anybody reads.
  void send(std::uint8_t byte) {
    std::lock_guard lock(channel_->mutex);
    if (channel_->message) return;
    channel_->message = byte;
    channel_->cv.notify_all();
  }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace

TouchIdResult touch_id_reply(bool success, std::optional<int> error_code) noexcept {
  if (success) return {};
  if (!error_code) return err(BiometricError::Failed);
  switch (*error_code) {
    case code::kUserCancel:
    case code::kUserFallback:
    case code::kSystemCancel:
      return err(BiometricError::Cancelled);
    case code::kAppCancel:
      return err(BiometricError::Locked);
    case code::kBiometryNotAvailable:
    case code::kBiometryNotEnrolled:
    case code::kBiometryLockout:
      return err(BiometricError::Unavailable);
    default:  // -1 not recognised, -5 no passcode, anything unknown
      return err(BiometricError::Failed);
  }
}

bool touch_id_available(platform::BiometricAuthenticator& authenticator) {
  return authenticator.can_evaluate();
}

TouchIdResult prompt_touch_id(platform::BiometricAuthenticator& authenticator, platform::AwakeClock& clock,
                              const platform::BiometricAuthenticator::Cancelled& cancelled) {
  auto channel = std::make_shared<Channel>();
  {
    auto sender = std::make_shared<ReplySender>(channel);
    // The authenticator may answer before evaluate() returns, on this thread:
    // the channel's mutex is not held here.
    authenticator.evaluate(std::string(kTouchIdReason), cancelled,
                           [sender = std::move(sender)](bool success, std::optional<int> error_code) {
                             sender->send(encode(touch_id_reply(success, error_code)));
                           });
  }

  const platform::AwakeClock::Instant deadline = clock.now() + kTouchIdTimeout;
  std::unique_lock lock(channel->mutex);
  while (!channel->message && !channel->sender_gone) {
    const platform::AwakeClock::Instant now = clock.now();
    if (now >= deadline) break;
    clock.wait_for(channel->cv, lock, deadline - now);
  }
  if (!channel->message) return err(BiometricError::Failed);
  return decode(*channel->message);
}

}  // namespace quillory::biometrics
