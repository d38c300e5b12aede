// FprintdBiometrics against a mock fingerprint service (fprintd_mock.py)
// on a private bus that stands in for the system bus (with_bare_bus.sh).
// Each test starts its own mock with the behaviour it needs.
#include "platform/linux/fprintd_biometrics.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/poll.h"

// The mock is spawned with the test's own environment, so it joins the same private bus that the
// test reaches as the system bus.
extern char** environ;

namespace quillory::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
namespace code = biometric_code;

// The device object is where the mock records the reader's calls; calls() asks for them there.
constexpr const char* kServiceName = "net.reactivated.Fprint";
constexpr const char* kDevicePath = "/net/reactivated/Fprint/Device/0";

// On failure it records a non-fatal failure and returns null; otherwise it returns the connection
// G_BUS_TYPE_SYSTEM resolves to.
GDBusConnection* test_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    ADD_FAILURE() << "no private system bus: " << error->message;
    g_error_free(error);
  }
  return bus;
}

// Asks the bus daemon whether kServiceName has an owner; a failed call counts as not on the bus.
bool service_on_bus(GDBusConnection* bus) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kServiceName),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// One mock fingerprint service process, on the bus until stopped.
class MockFprintd {
 public:
  // Spawns python3 -m dbusmock with the fingerprint template and the case's JSON parameters, then
  // polls every 20 ms until the service owns its name. If the process exits first, it is reaped
  // and pid_ is cleared so stop() does nothing. After 30 s the failure is reported but pid_ is
  // kept, so the destructor still terminates the process.
  explicit MockFprintd(std::string parameters) : bus_(test_bus()) {
    std::vector<std::string> args = {"/usr/bin/python3",    "-m", "dbusmock",           "--system", "-t",
                                     QUILLORY_FPRINTD_MOCK, "-p", std::move(parameters)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start the mock service";
      pid_ = 0;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!service_on_bus(bus_)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        ADD_FAILURE() << "the mock service ended before it was up";
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the mock service did not come up";
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  MockFprintd(const MockFprintd&) = delete;
  MockFprintd& operator=(const MockFprintd&) = delete;
  // stop() comes before the unref because it still uses the bus to watch the name go.
  ~MockFprintd() {
    stop();
    g_object_unref(bus_);
  }

  // Ends the service and waits until it has left the bus.
  void stop() {
    // A pid_ of 0 means already stopped or never started, so an explicit stop() followed by the
    // destructor's stop() does the work once.
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    // The process having ended is not enough: the daemon releases the name only once it notices
    // the connection closed, so the name is polled until it is gone.
    EXPECT_TRUE(fakes::poll_until([&] { return !service_on_bus(bus_); }))
        << "the mock service stayed on the bus";
  }

  // The arguments of every call of the reader's `method` so far.
  std::vector<std::vector<std::string>> calls(const char* method) const {
    // GetMethodCalls returns each recorded call as a timestamp and its arguments, and the
    // timestamp is dropped. String arguments are kept as they are; others are kept in GVariant's
    // text form. If the call fails, for example after stop(), the list comes back empty and counts
    // read as zero.
    std::vector<std::vector<std::string>> result;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, kServiceName, kDevicePath, "org.freedesktop.DBus.Mock",
                                    "GetMethodCalls", g_variant_new("(s)", method),
                                    G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return result;
    GVariantIter* entries = nullptr;
    g_variant_get(reply, "(a(tav))", &entries);
    guint64 when = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(entries, "(tav)", &when, &args)) {
      std::vector<std::string> call_args;
      GVariant* arg = nullptr;
      while (g_variant_iter_next(args, "v", &arg)) {
        call_args.push_back(g_variant_is_of_type(arg, G_VARIANT_TYPE_STRING)
                                ? g_variant_get_string(arg, nullptr)
                                : g_variant_print(arg, FALSE));
        g_variant_unref(arg);
      }
      g_variant_iter_free(args);
      result.push_back(std::move(call_args));
    }
    g_variant_iter_free(entries);
    g_variant_unref(reply);
    return result;
  }
  std::size_t count(const char* method) const { return calls(method).size(); }

  // Waits (real time) until the reader has been asked to verify.
  void wait_for_verification() const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 10 ms for up to 20 s until VerifyStart is recorded, so a test can end or race a
    // prompt knowing its verification is running.
    while (count("VerifyStart") == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(count("VerifyStart"), 0u);
  }

 private:
  GDBusConnection* bus_;
  pid_t pid_ = 0;
};

// thread records which thread ran the reply, so a test can check that the reply did not arrive on
// the asking thread.
struct Answer {
  bool success = false;
  std::optional<int> code;
  std::thread::id thread;
};

// Starts a prompt, unless `cancelled` says a lock gave it up; the future
// receives its one reply.
std::future<Answer> prompt(FprintdBiometrics& biometrics,
                           const BiometricAuthenticator::Cancelled& cancelled = {}) {
  // The reply callback shares ownership of the promise, so the promise lives as long as evaluate
  // keeps the callback, whichever thread runs it. A second reply would make set_value throw, so
  // each prompt must answer once.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  biometrics.evaluate("Unlock Quillory", cancelled, [promise](bool success, std::optional<int> reply_code) {
    promise->set_value({success, reply_code, std::this_thread::get_id()});
  });
  return future;
}

Answer await(std::future<Answer>& future) {
  // A prompt still unanswered after 30 s is reported and read as a failure with no code, so the
  // test goes on instead of hanging.
  if (future.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the prompt never answered";
    return {};
  }
  return future.get();
}

// parameters is the JSON handed to the mock with -p; it sets which device, fingers and verify
// statuses the mock presents.
struct PromptCase {
  const char* name;
  const char* parameters;
  bool available;  // can_evaluate()
  bool success;
  std::optional<int> code;
  bool verifies;  // the reader was claimed and asked to verify
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const PromptCase& c, std::ostream* os) {
  *os << c.name;
}

class FprintdPrompt : public ::testing::TestWithParam<PromptCase> {};

// Every outcome, a match included, must give the reader back. When the case verifies, VerifyStart,
// VerifyStop and Release are each called exactly once; when it does not, none of them is called.
TEST_P(FprintdPrompt, AnswersTheServicesOutcomeAndGivesTheReaderBack) {
  const PromptCase& c = GetParam();
  MockFprintd service(c.parameters);
  FprintdBiometrics biometrics;

  EXPECT_EQ(biometrics.can_evaluate(), c.available);
  auto future = prompt(biometrics);
  const Answer answer = await(future);
  EXPECT_EQ(answer.success, c.success);
  EXPECT_EQ(answer.code, c.code);
  EXPECT_NE(answer.thread, std::this_thread::get_id());

  const std::size_t verified = c.verifies ? 1 : 0;
  EXPECT_EQ(service.count("VerifyStart"), verified);
  EXPECT_EQ(service.count("VerifyStop"), verified);
  EXPECT_EQ(service.count("Release"), verified);
}

// In "statuses", each pair is a verify status and a flag. In RetriesThenMatch, two statuses
// flagged false pass without ending the prompt, and the match ends it. A missing device or no
// enrolled finger answers without verifying, and a busy reader answers kSystemCancel without
// verifying. A disconnect or driver error fails with no code. The last argument names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FprintdPrompt,
    ::testing::Values(
        PromptCase{"Match", "{}", true, true, std::nullopt, true},
        PromptCase{"NoMatch", R"({"statuses": [["verify-no-match", true]]})", true, false,
                   code::kAuthenticationFailed, true},
        PromptCase{"RetriesThenMatch",
                   R"({"statuses": [["verify-retry-scan", false], ["verify-finger-not-centered", false],
                                    ["verify-match", true]]})",
                   true, true, std::nullopt, true},
        PromptCase{"NoDevice", R"({"device": false})", false, false, code::kBiometryNotAvailable, false},
        PromptCase{"NoEnrolledFinger", R"({"enrolled": []})", false, false, code::kBiometryNotEnrolled,
                   false},
        PromptCase{"EmptyListOfFingers", R"({"enrolled": [], "empty_list": true})", false, false,
                   code::kBiometryNotEnrolled, false},
        PromptCase{"BusyElsewhere", R"({"busy": true})", true, false, code::kSystemCancel, false},
        PromptCase{"ReaderDisconnected", R"({"statuses": [["verify-disconnected", true]]})", true, false,
                   std::nullopt, true},
        PromptCase{"DriverError", R"({"statuses": [["verify-unknown-error", true]]})", true, false,
                   std::nullopt, true}),
    [](const ::testing::TestParamInfo<PromptCase>& param) { return std::string(param.param.name); });

// No mock is started, so nothing owns the service name.
TEST(FprintdBiometrics, WithoutTheServiceNothingIsAvailable) {
  FprintdBiometrics biometrics;
  EXPECT_FALSE(biometrics.can_evaluate());
  auto future = prompt(biometrics);
  const Answer answer = await(future);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, code::kBiometryNotAvailable);
}

TEST(FprintdBiometrics, AsksForTheCurrentUserAndAnyFinger) {
  MockFprintd service("{}");
  FprintdBiometrics biometrics;
  auto future = prompt(biometrics);
  ASSERT_TRUE(await(future).success);
  // The empty name is the caller's own user, which needs no extra permission.
  EXPECT_EQ(service.calls("ListEnrolledFingers"), (std::vector<std::vector<std::string>>{{""}}));
  EXPECT_EQ(service.calls("Claim"), (std::vector<std::vector<std::string>>{{""}}));
  EXPECT_EQ(service.calls("VerifyStart"), (std::vector<std::vector<std::string>>{{"any"}}));
}

// Three failing prompts in a row each claim and release the reader, so a failure does not leave it
// held for the next prompt.
TEST(FprintdBiometrics, TheReaderIsFreeForTheNextPrompt) {
  MockFprintd service(R"({"statuses": [["verify-no-match", true]]})");
  FprintdBiometrics biometrics;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto future = prompt(biometrics);
    EXPECT_EQ(await(future).code, code::kAuthenticationFailed) << "attempt " << attempt;
  }
  EXPECT_EQ(service.count("Claim"), 3u);
  EXPECT_EQ(service.count("Release"), 3u);
}

// With an empty statuses list, a verification never ends on its own. The second prompt is refused
// at once with kSystemCancel, while the first is still unanswered.
TEST(FprintdBiometrics, ASecondPromptWhileOneIsOpenIsCancelled) {
  MockFprintd service(R"({"statuses": []})");
  FprintdBiometrics biometrics;
  auto first = prompt(biometrics);
  service.wait_for_verification();
  auto second = prompt(biometrics);
  const Answer answer = await(second);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, code::kSystemCancel);
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
}

TEST(FprintdBiometrics, AServiceLeavingDuringTheVerificationIsAFailure) {
  MockFprintd service(R"({"statuses": []})");
  FprintdBiometrics biometrics;
  auto future = prompt(biometrics);
  service.wait_for_verification();
  // stop() returns only after the name has left the bus, so the prompt sees the service gone
  // mid-verification.
  service.stop();
  const Answer answer = await(future);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, std::nullopt);
}

TEST(FprintdBiometrics, AVerificationWithoutAFingerEndsAtTheLimitAndReleasesTheReader) {
  MockFprintd service(R"({"statuses": []})");
  // verify_limit caps a verification that gets no status at 300 ms. Reaching the limit fails with
  // no code, but it still stops the verification and releases the reader.
  FprintdBiometrics biometrics(FprintdBiometrics::Options{.bus_address = {}, .verify_limit = 300ms});
  auto future = prompt(biometrics);
  const Answer answer = await(future);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, std::nullopt);
  EXPECT_EQ(service.count("VerifyStop"), 1u);
  EXPECT_EQ(service.count("Release"), 1u);
}

// A lock ends the prompt waiting for a finger: the verification stops and
// the reader is released, so the fresh page's own prompt can claim it.
TEST(FprintdBiometrics, EndingTheOpenPromptsStopsTheVerificationAndFreesTheReaderForTheNextPrompt) {
  MockFprintd service(R"({"statuses": []})");
  FprintdBiometrics biometrics;
  auto first = prompt(biometrics);
  service.wait_for_verification();
  biometrics.end_open_prompts();
  const Answer answer = await(first);
  EXPECT_FALSE(answer.success);
  // kAppCancel marks a prompt ended by the application, distinct from the kSystemCancel of a busy
  // reader.
  EXPECT_EQ(answer.code, code::kAppCancel);
  EXPECT_EQ(service.count("VerifyStop"), 1u);
  EXPECT_EQ(service.count("Release"), 1u);

  // The next prompt claims the reader (one still claimed would answer
  // "system cancelled" at once) and verifies, until it is ended in its turn.
  auto second = prompt(biometrics);
  (void)fakes::poll_until(
      [&] { return service.count("VerifyStart") >= 2 || second.wait_for(0s) == std::future_status::ready; });
  // The poll stops either at a second VerifyStart or as soon as the second prompt answers early. A
  // reader still claimed would have made it answer kSystemCancel at once, and this count then
  // fails.
  ASSERT_EQ(service.count("VerifyStart"), 2u) << "the reader was not free for the next prompt";
  EXPECT_EQ(service.count("Claim"), 2u);
  biometrics.end_open_prompts();
  EXPECT_EQ(await(second).code, code::kAppCancel);
  EXPECT_EQ(service.count("Release"), 2u);
}

// The prompt of work that a lock gave up: the reader is never claimed.
TEST(FprintdBiometrics, APromptThatALockGaveUpBeforeItOpenedNeverClaimsTheReader) {
  MockFprintd service("{}");
  FprintdBiometrics biometrics;
  // A cancelled check returning true makes evaluate answer kAppCancel without a Claim. The next
  // prompt, whose check returns false, succeeds, which shows the refusal left nothing held.
  auto refused = prompt(biometrics, [] { return true; });
  const Answer answer = await(refused);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, code::kAppCancel);
  EXPECT_EQ(service.count("Claim"), 0u);
  auto next = prompt(biometrics, [] { return false; });
  EXPECT_TRUE(await(next).success);
}

// A lock moves its count, then ends the open prompts; a prompt asks the
// count under the same mutex. Whatever the order of the two, the prompt
// either never opens or is ended: it always answers "application
// cancelled", and never waits for a finger (this reader never gets one).
TEST(FprintdBiometrics, APromptBesideALockEitherNeverOpensOrIsEndedByIt) {
  MockFprintd service(R"({"statuses": []})");
  FprintdBiometrics biometrics;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> locks{0};
    std::promise<void> go;
    // Both threads wait on the same shared future, so go releases them together and the order of
    // lock and prompt varies from round to round.
    std::shared_future<void> start = go.get_future().share();
    auto lock = std::async(std::launch::async, [&] {
      start.wait();
      locks.fetch_add(1);
      biometrics.end_open_prompts();
    });
    auto opened = std::async(std::launch::async, [&] {
      start.wait();
      // The cancelled check reads locks. A prompt that checks after the lock's increment is
      // refused, and one that opened earlier is ended by end_open_prompts. With no statuses, any
      // other outcome would only show as await's 30 s timeout.
      return prompt(biometrics, [&locks] { return locks.load() != 0; });
    });
    go.set_value();
    lock.get();
    std::future<Answer> answer = opened.get();
    ASSERT_EQ(await(answer).code, code::kAppCancel) << "round " << round;
  }
  // Over all rounds, there are never more Claim calls than Release calls.
  EXPECT_LE(service.count("Claim"), service.count("Release")) << "a claim kept after its prompt ended";
}

TEST(FprintdBiometrics, EndingTheOpenPromptsWithNoneOpenChangesNothing) {
  MockFprintd service("{}");
  FprintdBiometrics biometrics;
  biometrics.end_open_prompts();
  auto future = prompt(biometrics);
  EXPECT_TRUE(await(future).success);
  biometrics.end_open_prompts();  // after an answer: nothing left to stop
  EXPECT_EQ(service.count("Release"), 1u);
}

// Destroying the authenticator while a prompt waits for a finger must have answered it with
// kAppCancel by the time the scope closes: the future is read as ready without waiting. The
// verification must be stopped and the reader released.
TEST(FprintdBiometrics, EndingTheAuthenticatorCancelsAnOpenPromptAndReleasesTheReader) {
  MockFprintd service(R"({"statuses": []})");
  std::future<Answer> future;
  {
    FprintdBiometrics biometrics;
    future = prompt(biometrics);
    service.wait_for_verification();
  }
  ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
  const Answer answer = future.get();
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, code::kAppCancel);
  EXPECT_EQ(service.count("VerifyStop"), 1u);
  EXPECT_EQ(service.count("Release"), 1u);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
