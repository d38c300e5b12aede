// quillory-invoke: the command layer without a window, for tests and for
// checking by hand. Never installed or shipped.
//
// It runs the real dispatcher, application state and storage on the data
// directory that start-up would use (from HOME), with an in-memory keychain,
// an in-memory clipboard, file panels that answer from a queue, a scripted
// fingerprint prompt (available; a prompt nobody scripted matches) and the
// machine's real boot time. It reads one JSON object per line from standard
// input:
//
//   {"cmd":"unlock","args":{"masterPassword":"…"}}
//       runs the command (args may be left out: an empty object) and prints
//       its reply envelope as one line: {"ok":true,"value":…},
//       {"ok":false,"error":{"code":…,"message":…}} or
//       {"ok":false,"refusal":"…"}
//   {"choose":"/path"}   queues the next file panel's answer
//   {"choose":null}      queues a cancelled panel
//   {"biometric":"match"|"no-match"|"cancel"|"unavailable"}
//                        queues the next fingerprint prompt's outcome: a
//                        recognised finger, an unrecognised one, the user
//                        cancelling, no usable reader
//   {"keychain":"accounts"}
//                        prints the accounts of the items the keychain holds
//                        (never their data) as one line:
//                        {"keychain":["reauth-days",…]}
//
// Calls are delivered on a stand-in main thread, as the shell delivers them;
// each call is answered before the next line is read, so the replies of
// asynchronous commands come out in the order the calls were made. A line
// that is not one of these is reported on standard error and skipped, and
// the exit status is then 1. Blank lines are skipped.
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_main_thread.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/scripted_biometrics.h"
#include "fakes/scripted_file_chooser.h"
#include "lib/data_directory.h"
#include "platform/biometric_authenticator.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/linux/proc_boot_time.h"
#include "platform/linux/system_clocks.h"
#include "platform/linux/system_random.h"
#include "platform/thread_task_pool.h"
#include "vault/vault_error.h"

namespace quillory::commands {
namespace {

constexpr unsigned kWorkerThreads = 4;

class Harness {
 public:
  explicit Harness(const std::string& data_directory) : state_(data_directory) {
    context_.emplace(AppServices{
        .files = files_,
        .random = random_,
        .wall_clock = wall_clock_,
        .awake_clock = awake_clock_,
        .task_pool = *pool_,
        .main_thread = main_thread_,
        .file_chooser = chooser_,
        .pasteboard = pasteboard_,
        .keychain = keychain_,
        .biometrics = biometrics_,
        .boot_time = boot_time_,
    });
  }
  ~Harness() {
    pool_.reset();  // every task has ended before the context goes
    context_.reset();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs one call as the shell would and answers its envelope.
  std::string call(const std::string& name, nlohmann::json args) {
    auto answered = std::make_shared<std::promise<std::string>>();
    std::future<std::string> envelope = answered->get_future();
    platform::Call page_call{name, std::move(args), platform::Reply([answered](SecureText text) {
                               answered->set_value(std::string(text.view()));
                             })};
    main_thread_.run_sync([&] {
      if (!page_call.args.is_object()) {
        page_call.reply.refuse("invalid args for command " + name + ": expected a JSON object");
      } else if (!dispatch_command(page_call, state_, *context_)) {
        page_call.reply.refuse("command " + name + " not found");
      }
    });
    return envelope.get();
  }

  fakes::ScriptedFileChooser& chooser() { return chooser_; }
  fakes::ScriptedBiometrics& biometrics() { return biometrics_; }
  fakes::FakeKeychain& keychain() { return keychain_; }

 private:
  platform::linux_backend::PosixFileSys files_;
  platform::linux_backend::SystemRandom random_;
  platform::linux_backend::SystemWallClock wall_clock_;
  platform::linux_backend::SteadyAwakeClock awake_clock_;
  fakes::FakeMainThread main_thread_;
  fakes::FakePasteboard pasteboard_{&main_thread_};
  fakes::FakeKeychain keychain_;
  fakes::ScriptedFileChooser chooser_;
  fakes::ScriptedBiometrics biometrics_{awake_clock_};
  platform::linux_backend::ProcBootTime boot_time_;
  std::optional<platform::ThreadTaskPool> pool_{std::in_place, kWorkerThreads};
  AppState state_;
  std::optional<AppContext> context_;
};

// One kind of input line, told by the key it carries. Handlers print what
// the line answers (if anything) and return false for a malformed line.
struct LineKind {
  std::string_view key;
  bool (*handle)(Harness& harness, const nlohmann::json& line);
};

bool run_command(Harness& harness, const nlohmann::json& line) {
  const nlohmann::json& name = line["cmd"];
  if (!name.is_string()) return false;
  auto args = line.find("args");
  nlohmann::json arguments = args == line.end() ? nlohmann::json::object() : *args;
  std::cout << harness.call(name.get<std::string>(), std::move(arguments)) << std::endl;
  return true;
}

bool queue_choice(Harness& harness, const nlohmann::json& line) {
  const nlohmann::json& path = line["choose"];
  if (path.is_string()) {
    harness.chooser().answer(path.get<std::string>());
  } else if (path.is_null()) {
    harness.chooser().cancel();
  } else {
    return false;
  }
  return true;
}

bool queue_biometric(Harness& harness, const nlohmann::json& line) {
  using Outcome = fakes::ScriptedBiometrics::Outcome;
  namespace code = platform::biometric_code;
  const nlohmann::json& outcome = line["biometric"];
  if (outcome == "match") {
    harness.biometrics().script(Outcome::match());
  } else if (outcome == "no-match") {
    harness.biometrics().script(Outcome::failure(code::kAuthenticationFailed));
  } else if (outcome == "cancel") {
    harness.biometrics().script(Outcome::failure(code::kUserCancel));
  } else if (outcome == "unavailable") {
    harness.biometrics().script(Outcome::failure(code::kBiometryNotAvailable));
  } else {
    return false;
  }
  return true;
}

bool list_keychain(Harness& harness, const nlohmann::json& line) {
  if (line["keychain"] != "accounts") return false;
  nlohmann::json accounts = nlohmann::json::array();
  for (const fakes::FakeKeychain::Item& item : harness.keychain().items()) accounts.push_back(item.account);
  std::cout << nlohmann::json{{"keychain", accounts}}.dump() << std::endl;
  return true;
}

constexpr LineKind kLineKinds[] = {
    {"cmd", run_command},
    {"choose", queue_choice},
    {"biometric", queue_biometric},
    {"keychain", list_keychain},
};

bool handle_line(Harness& harness, std::string_view text) {
  nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) return false;
  for (const LineKind& kind : kLineKinds) {
    if (line.contains(kind.key)) return kind.handle(harness, line);
  }
  return false;
}

int run() {
  std::optional<std::string> home = lib::find_home_directory(lib::process_home_sources());
  if (!home) {
    const vault::VaultError e = vault::VaultError::HomeUnavailable;
    std::cerr << vault::error_message(e) << ": " << vault::vault_error_debug(e) << std::endl;
    return 1;
  }
  Harness harness(lib::data_directory_for(*home));
  int status = 0;
  std::string text;
  for (unsigned number = 1; std::getline(std::cin, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!handle_line(harness, text)) {
      std::cerr << "quillory-invoke: line " << number << " is not a command line, skipped" << std::endl;
      status = 1;
    }
  }
  return status;
}

}  // namespace
}  // namespace quillory::commands

int main() {
  return quillory::commands::run();
}
