// Choosing the fingerprint prompt: whether the fingerprint service is on the
// system bus, what fingerprint unlock's status says with it and without it,
// and what the program's prompt answers over it. A private bus stands in for the system bus
// (with_bare_bus.sh); the mock service is the one the fprintd backend's tests use.
#include "platform/linux/fprintd_presence.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "biometrics/biometrics_status.h"
#include "biometrics/touch_id_prompt.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_keychain.h"
#include "fakes/poll.h"
#include "platform/linux/fprintd_biometrics.h"
#include "platform/linux/no_biometrics.h"
#include "platform/linux/system_clocks.h"

extern char** environ;

namespace quillory::biometrics {
namespace {

using namespace std::chrono_literals;
using platform::linux_backend::fprintd_service_present;

// One mock fingerprint service on the bus until the object goes.
class MockFprintd {
 public:
  // Starts python3 -m dbusmock on the system bus with the template named by QUILLORY_FPRINTD_MOCK
  // and the given JSON parameters. It then polls every 20 ms, for up to 30 s, until
  // fprintd_service_present() sees the service. A failed spawn leaves pid_ at 0, so the destructor
  // does nothing. A timeout records a failure but keeps pid_, so the child is still killed and
  // reaped.
  explicit MockFprintd(std::string parameters) {
    std::vector<std::string> args = {"/usr/bin/python3",    "-m", "dbusmock",           "--system", "-t",
                                     QUILLORY_FPRINTD_MOCK, "-p", std::move(parameters)};
    std::vector<char*> argv;
    // The argv entries point into the strings held by args, so args must stay alive until
    // posix_spawn returns. The trailing nullptr ends the array, as exec-style calls require.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Passing environ gives the mock this process's environment unchanged.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      ADD_FAILURE() << "cannot start the mock service";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fprintd_service_present()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the mock service did not come up";
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  // Copying is deleted so that exactly one object owns the child, and only one destructor sends
  // SIGTERM and calls waitpid for it.
  MockFprintd(const MockFprintd&) = delete;
  MockFprintd& operator=(const MockFprintd&) = delete;
  // Sends SIGTERM and reaps the child so no zombie is left behind. It then polls until the service
  // is gone from the bus; otherwise a following test that expects no service, or that starts its
  // own mock, could still see this one.
  ~MockFprintd() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Gone from the bus too, before the next test looks.
    EXPECT_TRUE(fakes::poll_until([] { return !fprintd_service_present(); }))
        << "the mock service stayed on the bus";
  }

 private:
  // 0 means no child was started, and the destructor skips it.
  pid_t pid_ = 0;
};

// Builds read_biometrics_status's dependencies from fresh fakes on every call, so the
// authenticator passed in is the only input that differs between tests.
bool status_says_available(platform::BiometricAuthenticator& authenticator) {
  fakes::FakeKeychain keychain;
  fakes::FakeAwakeClock awake_clock;
  fakes::FakeWallClock wall_clock;
  fakes::FakeBootTime boot_time;
  BiometricFailureCount failures;
  return read_biometrics_status({keychain, authenticator, awake_clock, wall_clock, boot_time, failures})
      .available;
}

TEST(FprintdPresence, NoServiceOnTheBusMeansNoFingerprintUnlock) {
  // No mock is started here, so nothing answers for the fingerprint service on the bus.
  EXPECT_FALSE(fprintd_service_present());
  platform::linux_backend::NoBiometrics none;
  EXPECT_FALSE(status_says_available(none));
}

TEST(FprintdPresence, ABusThatCannotBeReachedCountsAsNoService) {
  // An address with no socket behind it, and a string that is not a bus address at all, both
  // answer false instead of failing the caller.
  EXPECT_FALSE(fprintd_service_present("unix:path=/nonexistent/quillory-test-bus"));
  EXPECT_FALSE(fprintd_service_present("not an address"));
}

TEST(FprintdPresence, AServiceWithAReaderAndAFingerOffersFingerprintUnlock) {
  // "{}" passes no parameters, so the mock runs with its defaults; this test expects those
  // defaults to mean one reader with an enrolled finger.
  MockFprintd service("{}");
  EXPECT_TRUE(fprintd_service_present());
  platform::linux_backend::FprintdBiometrics fprintd;
  EXPECT_TRUE(status_says_available(fprintd));
}

TEST(FprintdPresence, AServiceWithoutAReaderOrAFingerReportsUnavailable) {
  // Each parameter set takes away one thing: the reader, or every enrolled finger. The service
  // stays present in both cases, so only the status changes.
  for (const char* parameters : {R"({"device": false})", R"({"enrolled": []})"}) {
    SCOPED_TRACE(parameters);
    MockFprintd service(parameters);
    EXPECT_TRUE(fprintd_service_present());
    platform::linux_backend::FprintdBiometrics fprintd;
    EXPECT_FALSE(status_says_available(fprintd));
  }
}

// Each case scripts the mock with one outcome. The prompt's result is then turned into "success"
// or its error_code string and compared with the expected string.
TEST(PromptOverFprintd, TheServicesOutcomesBecomeThePromptResults) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"statuses": [["verify-match", true]]})", "success"},
      {R"({"statuses": [["verify-no-match", true]]})", "biometricsFailed"},
      {R"({"busy": true})", "biometricsCancelled"},
      {R"({"device": false})", "biometricsUnavailable"},
      {R"({"enrolled": []})", "biometricsUnavailable"},
  };
  // One SteadyAwakeClock is shared by all cases.
  platform::linux_backend::SteadyAwakeClock clock;
  for (const auto& [parameters, expected] : cases) {
    SCOPED_TRACE(parameters);
    // The mock is created and destroyed inside each iteration. Every case therefore waits for a
    // fresh service to appear and for the old one to leave the bus.
    MockFprintd service(parameters);
    platform::linux_backend::FprintdBiometrics fprintd;
    const TouchIdResult result = prompt_touch_id(fprintd, clock);
    EXPECT_EQ(result.ok() ? "success" : std::string(error_code(result.error())), expected);
  }
}

}  // namespace
}  // namespace quillory::biometrics
