// BiometricAuthenticator: the fingerprint prompt.
//
// evaluate() starts a prompt and returns at once; `reply` is called exactly
// once, on a thread of the backend's own (never needing the main thread),
// with success or with a failure code in the LocalAuthentication vocabulary:
// -1 not recognised, -2 user cancelled, -3 fallback chosen, -4 system
// cancelled, -5 no passcode, -6 not available, -7 not enrolled, -8 locked
// out, -9 application cancelled; nullopt when there is no code. A backend
// that knows the answer at once may reply before evaluate() returns, on the
// calling thread: callers hand the reply over without taking their own locks.
//
// end_open_prompts() ends every prompt still open, as a lock of the native
// side needs: each answers "application cancelled" (-9) and gives the reader
// back (so a prompt of the next page can claim it). It returns at once,
// waiting for no prompt's thread or answer, and takes no lock of the
// caller's; a prompt started afterwards runs as usual.
//
// `cancelled`, when set, keeps a prompt of work that a lock has given up
// from opening: evaluate() asks it once, under the same lock that
// end_open_prompts() takes, and when it answers true opens no prompt and
// replies "application cancelled" (-9) at once. A lock moves what
// `cancelled` reads before it ends the open prompts, so such a prompt is
// either never opened or open when the lock ends it. -9 thus always means
// that the program itself ended the prompt: a lock (or the authenticator's
// end), never the user. `cancelled` must be quick and take no lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillory::platform {

// The failure codes by name.
namespace biometric_code {
inline constexpr int kAuthenticationFailed = -1;
inline constexpr int kUserCancel = -2;
inline constexpr int kUserFallback = -3;
inline constexpr int kSystemCancel = -4;
inline constexpr int kPasscodeNotSet = -5;
inline constexpr int kBiometryNotAvailable = -6;
inline constexpr int kBiometryNotEnrolled = -7;
inline constexpr int kBiometryLockout = -8;
inline constexpr int kAppCancel = -9;
}  // namespace biometric_code

class BiometricAuthenticator {
 public:
  using Reply = std::function<void(bool success, std::optional<int> code)>;

  using Cancelled = std::function<bool()>;

  virtual ~BiometricAuthenticator() = default;
  [[nodiscard]] virtual bool can_evaluate() = 0;
  // `cancelled` may be empty: a prompt that no lock can give up.
  virtual void evaluate(const std::string& reason, const Cancelled& cancelled, Reply reply) = 0;
  virtual void end_open_prompts() = 0;
};

}  // namespace quillory::platform
