// The fingerprint prompt that the program shows itself: before it stores the
// vault key, and before it reads a key kept without an access control.
//
// touch_id_reply turns an authenticator's answer into a prompt result:
// success, or one of BiometricError's Unavailable, Cancelled, Failed and
// Locked (a prompt that the program ended itself: a lock).
//
// prompt_touch_id starts one prompt and blocks the calling thread until the
// answer arrives, for at most kTouchIdTimeout of awake time (time the machine
// sleeps does not count). Each prompt has its own single-use channel: the
// authenticator's reply holds the sending end, the waiting call the
// receiving one. No answer in time, or a reply dropped without an answer,
// is Failed; an answer that comes after the call has given up goes into a
// channel nobody reads and changes nothing. The prompt takes no lock of its
// own and never needs the main thread, so a caller may hold the session
// mutex through it (src/commands/locking.md). `cancelled` (when set) keeps
// the prompt of work that a lock has given up from opening (the
// authenticator asks it under the lock of its open prompts): it answers
// Locked at once.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "biometrics/biometric_error.h"
#include "platform/awake_clock.h"
#include "platform/biometric_authenticator.h"
#include "platform/result.h"

namespace quillory::biometrics {

// Success, or BiometricError::Unavailable, Cancelled, Failed or Locked.
using TouchIdResult = Result<void, BiometricError>;

// The reason the prompt shows: the word Unlock, a blank, the product name.
inline constexpr std::string_view kTouchIdReason = "Unlock Quillory";
inline constexpr std::chrono::seconds kTouchIdTimeout{120};

// The result an authenticator's answer stands for. Success ignores the code.
// Otherwise: -2, -3, -4 Cancelled; -6, -7, -8 Unavailable; -9 Locked (only
// the program cancels a prompt, and only for a lock: it is no attempt of
// the user's); -1, -5, any other code and no code at all Failed.
[[nodiscard]] TouchIdResult touch_id_reply(bool success, std::optional<int> code) noexcept;

// The availability test: whether this machine can show a prompt now.
[[nodiscard]] bool touch_id_available(platform::BiometricAuthenticator& authenticator);

// Shows one prompt with kTouchIdReason, unless `cancelled`, and waits for
// its result.
[[nodiscard]] TouchIdResult prompt_touch_id(
    platform::BiometricAuthenticator& authenticator, platform::AwakeClock& clock,
    const platform::BiometricAuthenticator::Cancelled& cancelled = {});

}  // namespace quillory::biometrics
