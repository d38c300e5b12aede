// FprintdBiometrics: the fingerprint prompt over the system's fingerprint
// service, fprintd (D-Bus, net.reactivated.Fprint, on the system bus).
//
// can_evaluate(): the service has a default reader and the current user has
// at least one finger enrolled on it.
//
// evaluate(): claims the default reader for the current user, verifies "any"
// enrolled finger and replies with the outcome (fprintd_replies.h gives the
// mapping), then stops the verification and releases the reader. Each prompt
// runs on a thread of its own with a private GMainContext for the service's
// signals, so it never needs the main thread or its loop. fprintd shows no
// dialog of its own: the user simply touches the reader.
//
// Limits: a verification that gets no finger is stopped and the reader given
// back after `verify_limit` of awake time (replying a failure without code
// that the caller, which waits no longer than that, no longer reads). A
// second prompt while one is open finds the reader claimed and is answered
// "system cancelled" (-4). end_open_prompts() (a lock) stops every open
// prompt without waiting for it: each replies "application cancelled" (-9)
// once it has stopped the verification and released the reader. A prompt
// whose `cancelled` answers true, asked under the same mutex that
// end_open_prompts() takes, never claims the reader and replies -9 at once.
// Destroying the authenticator does the same and waits for every prompt's
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/biometric_authenticator.h"

namespace quillory::platform::linux_backend {

class FprintdBiometrics final : public BiometricAuthenticator {
 public:
  static constexpr std::chrono::milliseconds kDefaultVerifyLimit = std::chrono::seconds(120);

  struct Options {
    // D-Bus address of the bus that fprintd is on; empty for the system bus
    // (DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket).
    std::string bus_address;
    std::chrono::milliseconds verify_limit = kDefaultVerifyLimit;
  };

  FprintdBiometrics() : FprintdBiometrics(Options{}) {}
  explicit FprintdBiometrics(Options options);
  FprintdBiometrics(const FprintdBiometrics&) = delete;
  FprintdBiometrics& operator=(const FprintdBiometrics&) = delete;
  ~FprintdBiometrics() override;

  [[nodiscard]] bool can_evaluate() override;
  void evaluate(const std::string& reason, const Cancelled& cancelled, Reply reply) override;
  void end_open_prompts() override;

 private:
  class Prompt;

  Options options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Prompt>> prompts_;
};

}  // namespace quillory::platform::linux_backend
