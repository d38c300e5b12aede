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
//
// Each line is read as the shell reads the page's messages (JsonDocument,
// in wiping memory, any depth); a command's arguments are handed to it as
// they were read, never copied. Input is read in large blocks.
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

  // Runs one call as the shell would and answers its envelope (which may
  // hold a vault's passwords, so it stays in wiping memory); `args` is empty
  // when the line's arguments are not an object.
  SecureText call(const std::string& name, std::optional<platform::CallArgs> args) {
    auto answered = std::make_shared<std::promise<SecureText>>();
    std::future<SecureText> envelope = answered->get_future();
    platform::Reply reply([answered](SecureText text) { answered->set_value(std::move(text)); });
    if (!args) {
      reply.refuse("invalid args for command " + name + ": expected a JSON object");
      return envelope.get();
    }
    platform::Call page_call{name, std::move(*args), std::move(reply)};
    main_thread_.run_sync([&] {
      if (!dispatch_command(page_call, state_, *context_))
        page_call.reply.refuse("command " + name + " not found");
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

using platform::JsonDocument;
using platform::JsonKind;
using platform::JsonValue;

// One input line, read. The arguments of a command line are taken out of it.
struct Line {
  std::unique_ptr<const JsonDocument> document;
  JsonValue value(std::string_view key) const { return *document->root().find(key); }
};

bool is_text(JsonValue value, std::string_view text) {
  return value.kind() == JsonKind::String && value.string() == text;
}

// One kind of input line, told by the key it carries. Handlers print what
// the line answers (if anything) and return false for a malformed line.
struct LineKind {
  std::string_view key;
  bool (*handle)(Harness& harness, Line& line);
};

bool run_command(Harness& harness, Line& line) {
  const JsonValue name = line.value("cmd");
  if (name.kind() != JsonKind::String) return false;
  const std::string command(name.string());
  std::optional<JsonValue> args = line.document->root().find("args");
  std::optional<platform::CallArgs> arguments =
      args ? platform::CallArgs::of(std::move(line.document), *args) : platform::CallArgs();
  std::cout << harness.call(command, std::move(arguments)).view() << std::endl;
  return true;
}

bool queue_choice(Harness& harness, Line& line) {
  const JsonValue path = line.value("choose");
  if (path.kind() == JsonKind::String) {
    harness.chooser().answer(std::string(path.string()));
  } else if (path.kind() == JsonKind::Null) {
    harness.chooser().cancel();
  } else {
    return false;
  }
  return true;
}

bool queue_biometric(Harness& harness, Line& line) {
  using Outcome = fakes::ScriptedBiometrics::Outcome;
  namespace code = platform::biometric_code;
  const JsonValue outcome = line.value("biometric");
  if (is_text(outcome, "match")) {
    harness.biometrics().script(Outcome::match());
  } else if (is_text(outcome, "no-match")) {
    harness.biometrics().script(Outcome::failure(code::kAuthenticationFailed));
  } else if (is_text(outcome, "cancel")) {
    harness.biometrics().script(Outcome::failure(code::kUserCancel));
  } else if (is_text(outcome, "unavailable")) {
    harness.biometrics().script(Outcome::failure(code::kBiometryNotAvailable));
  } else {
    return false;
  }
  return true;
}

bool list_keychain(Harness& harness, Line& line) {
  if (!is_text(line.value("keychain"), "accounts")) return false;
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
  std::optional<JsonDocument> document = JsonDocument::read(text);
  if (!document || document->root().kind() != JsonKind::Object) return false;
  Line line{std::make_unique<const JsonDocument>(std::move(*document))};
  for (const LineKind& kind : kLineKinds) {
    if (line.document->root().find(kind.key)) return kind.handle(harness, line);
  }
  return false;
}

// Standard input in blocks, cut into lines at each line feed; the last line
// may end at the end of the input instead. Lines may hold passwords: what has
// been handed out is zeroed before the buffer moves on, and the buffer wipes
// itself when it is freed.
class LineInput {
 public:
  // The next line without its line feed, valid until the next call; nothing
  // at the end of the input.
  std::optional<std::string_view> next() {
    std::size_t searched = start_;
    for (;;) {
      if (searched < buffer_.size()) {
        const auto* feed = static_cast<const std::uint8_t*>(
            std::memchr(buffer_.data() + searched, '\n', buffer_.size() - searched));
        if (feed != nullptr) return take(static_cast<std::size_t>(feed - buffer_.data()), 1);
      }
      drop_handed_out();
      searched = buffer_.size();
      if (!fill()) break;
    }
    if (start_ == buffer_.size()) return std::nullopt;
    return take(buffer_.size(), 0);
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  // The line from start_ to `end`, and `separator` bytes after it.
  std::string_view take(std::size_t end, std::size_t separator) {
    const std::size_t begin = start_;
    start_ = end + separator;
    return {reinterpret_cast<const char*>(buffer_.data()) + begin, end - begin};
  }

  void drop_handed_out() {
    if (start_ == 0) return;
    sodium_memzero(buffer_.data(), start_);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }

  // Appends one block read from standard input; false at its end.
  bool fill() {
    const std::size_t used = buffer_.size();
    buffer_.resize(used + kBlock);
    ssize_t n = 0;
    do {
      n = ::read(STDIN_FILENO, buffer_.data() + used, kBlock);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
    return n > 0;
  }

  SecureBytes buffer_;
  std::size_t start_ = 0;  // where the next line begins
};

int run() {
  std::optional<std::string> home = lib::find_home_directory(lib::process_home_sources());
  if (!home) {
    const vault::VaultError e = vault::VaultError::HomeUnavailable;
    std::cerr << vault::error_message(e) << ": " << vault::vault_error_debug(e) << std::endl;
    return 1;
  }
  Harness harness(lib::data_directory_for(*home));
  int status = 0;
  LineInput input;
  for (unsigned number = 1;; ++number) {
    const std::optional<std::string_view> text = input.next();
    if (!text) break;
    if (text->find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (!handle_line(harness, *text)) {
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
