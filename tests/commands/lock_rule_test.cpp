// The lock's rule over the whole command table (src/commands/locking.md,
// "The lock's rule"): every command whose column says it answers to the
// lock answers "locked" and leaves no trace when a lock comes after its call
// arrived, whether the call waited in the queue behind busy workers, came
// with a lock count from before the lock, or was at one of its slow steps
// (a read, a key derivation, a check, the wait before a write, a prompt, a
// panel). No trace: the files under the test's folder (the vault, its
// backups, a copy asked for, a CSV file) as they were, no prompt opened and
// nothing put on the clipboard after the lock, no session, no pending slot,
// the keyring as it was. The cases are found through the table's own
// entries, so a command added with that column but without its case here
// fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "commands/busy_workers.h"
#include "commands/command_world.h"
#include "commands/lock_paths.h"
#include "fakes/poll.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Outcome = fakes::ScriptedBiometrics::Outcome;
using KeychainOp = fakes::FakeKeychain::Op;
using fakes::FsOp;

// The column cannot be left out: an entry without it does not compile.
template <class... Columns>
concept MakesAnEntry = requires(Columns... columns) {
  CommandEntry{columns...};
};
static_assert(!std::is_default_constructible_v<WhenLocked>);
static_assert(
    MakesAnEntry<std::string_view, RunsOn, WhenLocked, CommandBody, std::span<const std::string_view>>);
static_assert(!MakesAnEntry<std::string_view, RunsOn, CommandBody, std::span<const std::string_view>>);

const json kLocked = error_envelope("locked", "vault is locked");
constexpr std::int64_t kNow = 1'718'000'000;

// What a command may leave behind, looked at as the lock comes and again
// once the command has answered.
struct Trace {
  std::map<std::string, std::string> files;  // path under the root: bytes
  std::size_t prompts = 0;
  int clipboard_writes = 0;
  std::map<std::string, std::string> keyring;  // account and store: bytes

  bool operator==(const Trace&) const = default;
};

Trace trace_of(CommandWorld& w) {
  Trace trace;
  for (const auto& e : fs::recursive_directory_iterator(w.root.path())) {
    // The data directory's lock file is made by whoever waits for it first.
    if (!e.is_regular_file() || e.path().filename() == "vault.lock") continue;
    trace.files[fs::relative(e.path(), w.root.path()).string()] = read_file(e.path());
  }
  trace.prompts = w.biometrics.prompts();
  trace.clipboard_writes = w.pasteboard.writes();
  for (const auto& item : w.keychain.items()) {
    trace.keyring[item.account + (item.data_protection ? " (protected)" : "")] =
        std::string(as_text(item.data));
  }
  return trace;
}

void PrintTo(const Trace& t, std::ostream* os) {
  *os << "{files:";
  for (const auto& [path, bytes] : t.files) *os << ' ' << path << " (" << bytes.size() << " bytes)";
  *os << "; prompts: " << t.prompts << "; clipboard writes: " << t.clipboard_writes << "; keyring:";
  for (const auto& [account, bytes] : t.keyring) *os << ' ' << account;
  *os << '}';
}

// The world a call needs.
void vault_on_disk(CommandWorld& w) {
  w.wall_clock.set(kNow);
  w.boot_time.set(kNow - 86'400);
  w.write_sample_vault();
}
void unlocked(CommandWorld& w) {
  vault_on_disk(w);
  ASSERT_EQ(w.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
}
void fingerprint_on_and_locked(CommandWorld& w) {
  unlocked(w);
  ASSERT_EQ(w.call("enable_biometrics")["ok"], true);
  ASSERT_EQ(w.call("lock"), value_envelope(nullptr));
}
void restore_picked(CommandWorld& w) {
  unlocked(w);
  w.chooser.answer(w.other_vault_file().string());
  ASSERT_EQ(w.call("restore_vault_pick"), value_envelope(nullptr));
}

// One slow step of a command, and how the lock comes while the command is
// there.
struct SlowStep {
  const char* name;
  // Sets the world so that `lock` runs while the call is at this step: on
  // the thread that takes it, just before the step's call reaches its
  // service, or on the main thread inside the panel's nested loop.
  std::function<void(CommandWorld&, std::function<void()> lock)> arm;
  // For a step that cannot run the lock itself (a prompt): once the call
  // has started, brings the lock and then lets the step end. `prompts` is
  // the count of prompts opened before the call.
  std::function<void(CommandWorld&, std::size_t prompts, const std::function<void()>& lock)> meanwhile =
      nullptr;
};

// The lock at the next `n`-th call of `op` of the file system.
SlowStep at_file_call(const char* name, FsOp op, unsigned n = 1) {
  return {name, [op, n](CommandWorld& w, std::function<void()> lock) {
            w.files.before_call(op, w.files.calls(op) + n, std::move(lock));
          }};
}

// The lock at the first keyring call of `op` for `account`.
SlowStep at_keyring_call(const char* name, KeychainOp op, std::string account) {
  return {name, [op, account](CommandWorld& w, std::function<void()> lock) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            w.keychain.set_hook([=](KeychainOp called, const platform::KeychainQuery& query) {
              if (called != op || query.account != account || done->exchange(true)) return;
              lock();
            });
          }};
}

const SlowStep kPanel{"DuringItsPanel", [](CommandWorld& w, std::function<void()> lock) {
                        w.panels.while_open = [&w, lock = std::move(lock)] {
                          lock();
                          w.panels.while_open = nullptr;
                        };
                      }};

// A prompt that would match a minute on: the lock comes while it waits.
const SlowStep kPrompt{
    "DuringItsPrompt",
    [](CommandWorld& w, const std::function<void()>&) { w.biometrics.script(Outcome::match().after(60s)); },
    [](CommandWorld& w, std::size_t prompts, const std::function<void()>& lock) {
      ASSERT_TRUE(fakes::poll_until([&] { return w.biometrics.prompts() > prompts; }))
          << "the prompt never opened";
      lock();
      w.awake_clock.advance(60s);
    }};

// A command that answers to the lock: the world its call needs, the call,
// whether it waits in the queue (a pool command, or a panel command's file
// work) and its slow steps.
struct LockCase {
  std::string_view command;
  std::function<void(CommandWorld&)> prepare;
  std::function<json(CommandWorld&)> args;
  bool queues;
  std::vector<SlowStep> steps;
};

json no_args(CommandWorld&) {
  return json::object();
}
json password_args(CommandWorld&) {
  return {{"masterPassword", kPassword}};
}

const std::vector<LockCase>& lock_cases() {
  static const std::vector<LockCase> kCases = {
      {"create_vault",
       [](CommandWorld&) {},
       password_args,
       true,
       {at_file_call("BeforeItsWriteAfterItsKeyDerivation", FsOp::TryLockExclusive)}},
      {"unlock",
       vault_on_disk,
       password_args,
       true,
       {at_file_call("DuringItsRead", FsOp::Read), at_file_call("BeforeItsKeyDerivation", FsOp::Chmod),
        at_file_call("BeforeItsInstall", FsOp::TryLockExclusive)}},
      {"save_vault",
       unlocked,
       [](CommandWorld& w) {
         json vault = w.call("unlock", {{"masterPassword", kPassword}})["value"];
         vault["entries"][0]["notes"] = "never written";
         return json{{"vault", vault}};
       },
       true,
       {at_file_call("BeforeItsWrite", FsOp::TryLockExclusive), at_file_call("DuringItsRead", FsOp::Read)}},
      {"change_master_password",
       unlocked,
       [](CommandWorld&) {
         return json{{"oldPassword", kPassword}, {"newPassword", "another long password"}};
       },
       true,
       {at_file_call("BeforeItsWrite", FsOp::TryLockExclusive),
        at_file_call("DuringItsReadBeforeItsKeyDerivations", FsOp::Read)}},
      {"backup_vault_now",
       [](CommandWorld& w) {
         vault_on_disk(w);
         w.chooser.answer((w.root / "copy.json").string());
       },
       no_args,
       true,
       {kPanel, at_file_call("DuringItsRead", FsOp::Read)}},
      {"restore_vault_pick",
       [](CommandWorld& w) {
         unlocked(w);
         w.chooser.answer(w.other_vault_file().string());
       },
       no_args,
       true,
       {kPanel, at_file_call("DuringItsCheck", FsOp::Read)}},
      {"restore_vault_apply",
       restore_picked,
       no_args,
       true,
       {at_file_call("DuringItsCheck", FsOp::Read),
        at_file_call("BeforeItsReplacement", FsOp::TryLockExclusive)}},
      {"import_csv_pick",
       [](CommandWorld& w) {
         unlocked(w);
         const fs::path csv = w.root / "export.csv";
         write_file(csv, "name,url,username,password,note\nExample,https://example.com,ada,hunter22,n\n");
         w.chooser.answer(csv.string());
       },
       no_args,
       true,
       {kPanel, at_file_call("DuringItsRead", FsOp::Read)}},
      // On the main thread, where every lock of the page runs: only a call
      // that carries a count from before a lock meets one.
      {"copy_to_clipboard",
       unlocked,
       [](CommandWorld&) {
         return json{{"text", "copied after the lock"}, {"clearAfterSeconds", 30}};
       },
       false,
       {}},
      {"unlock_with_biometrics",
       fingerprint_on_and_locked,
       no_args,
       true,
       {at_keyring_call("BeforeItsPrompt", KeychainOp::Copy, "reauth-days"), kPrompt,
        at_keyring_call("DuringItsKeyRead", KeychainOp::Copy, "vault-key"),
        at_file_call("DuringItsRead", FsOp::Read), at_file_call("BeforeItsInstall", FsOp::TryLockExclusive)}},
      {"enable_biometrics", unlocked, no_args, true, {kPrompt}},
  };
  return kCases;
}

const LockCase* case_for(std::string_view command) {
  for (const LockCase& c : lock_cases()) {
    if (c.command == command) return &c;
  }
  return nullptr;
}

std::vector<std::string> commands_that_answer() {
  std::vector<std::string> names;
  for (const CommandEntry& entry : command_table()) {
    if (entry.when_locked.answers()) names.emplace_back(entry.name);
  }
  return names;
}

// Those of them that wait in the queue (one without its case is caught
// above).
std::vector<std::string> commands_that_answer_and_queue() {
  std::vector<std::string> names;
  for (const std::string& name : commands_that_answer()) {
    const LockCase* found = case_for(name);
    if (found != nullptr && found->queues) names.push_back(name);
  }
  return names;
}

TEST(TheLocksRule, EveryCommandThatAnswersToTheLockHasItsCaseHereAndNoOtherHasOne) {
  for (const CommandEntry& entry : command_table()) {
    EXPECT_EQ(case_for(entry.name) != nullptr, entry.when_locked.answers()) << entry.name;
  }
}

// Each that goes on has its reason beside its entry; this pins the list.
TEST(TheLocksRule, OnlyCommandsThatChangeNothingTheLockGuardsGoOn) {
  std::set<std::string> goes_on;
  for (const CommandEntry& entry : command_table()) {
    if (!entry.when_locked.answers()) goes_on.emplace(entry.name);
  }
  EXPECT_EQ(goes_on,
            (std::set<std::string>{"vault_exists", "lock", "restore_vault_dismiss", "import_csv_delete",
                                   "generate_password", "disable_biometrics", "biometrics_status"}));
}

// Every answer to the lock is the one object, as each table's Locked row has it.
TEST(TheLocksRule, EveryLockedAnswerIsTheOneLockedObject) {
  for (const CommandEntry& entry : command_table()) {
    if (!entry.when_locked.answers()) continue;
    EXPECT_EQ(entry.when_locked.locked_error().dump(), R"({"code":"locked","message":"vault is locked"})")
        << entry.name;
  }
}

// The call delivered on the main thread as the shell does, but carrying
// the lock count `locks_at_arrival`.
PendingReply start_arrived_at(CommandWorld& w, const std::string& name, const json& args,
                              std::uint64_t locks_at_arrival) {
  auto answered = std::make_shared<std::promise<std::string>>();
  PendingReply pending(answered->get_future());
  auto call = std::make_shared<platform::Call>(
      platform::Call{name, fakes::call_args_from(args), platform::Reply([answered](SecureText envelope) {
                       answered->set_value(std::string(envelope.view()));
                     })});
  w.main_thread.run_sync([&] {
    EXPECT_TRUE(dispatch_command_arrived_at(*call, w.state, *w.context, locks_at_arrival)) << name;
  });
  return pending;
}

// After the command has answered: nothing of it since the lock.
void expect_no_trace(CommandWorld& w, const Trace& at_the_lock) {
  EXPECT_EQ(trace_of(w), at_the_lock);
  EXPECT_FALSE(w.unlocked());
  EXPECT_EQ(pending_restore(w.state), std::nullopt);
  EXPECT_EQ(take_pending_import(w.state), std::nullopt);
}

class CommandAndLockPath : public ::testing::TestWithParam<std::tuple<std::string, LockPath>> {
 protected:
  const LockCase& lock_case() {
    const LockCase* found = case_for(std::get<0>(GetParam()));
    if (found == nullptr) ADD_FAILURE() << "no case for " << std::get<0>(GetParam());
    return found != nullptr ? *found : lock_cases().front();
  }
  const LockPath& path() { return std::get<1>(GetParam()); }
};

class ACommandThatAnswersToTheLock : public CommandAndLockPath {};
class ACommandThatAnswersToTheLockAndQueues : public CommandAndLockPath {};

TEST_P(ACommandThatAnswersToTheLock, HandledAfterALockThatCameAfterItsArrivalAnswersLockedAndLeavesNoTrace) {
  const LockCase& c = lock_case();
  CommandWorld world;
  c.prepare(world);
  const json args = c.args(world);
  const std::uint64_t arrived = world.state.lock_count();
  path().lock(world);
  const Trace at_the_lock = trace_of(world);
  EXPECT_EQ(start_arrived_at(world, std::string(c.command), args, arrived).get(), kLocked);
  expect_no_trace(world, at_the_lock);
}

TEST_P(ACommandThatAnswersToTheLockAndQueues,
       QueuedBehindBusyWorkersWhenALockComesAnswersLockedAndLeavesNoTrace) {
  const LockCase& c = lock_case();
  CommandWorld world;
  c.prepare(world);
  const json args = c.args(world);
  BusyWorkers busy(world);
  PendingReply reply = world.start(std::string(c.command), args);
  path().lock(world);
  const Trace at_the_lock = trace_of(world);
  busy.release();
  EXPECT_EQ(reply.get(), kLocked);
  expect_no_trace(world, at_the_lock);
}

TEST_P(ACommandThatAnswersToTheLock, HeldAtEachOfItsSlowStepsWhenALockComesAnswersLockedAndLeavesNoTrace) {
  const LockCase& c = lock_case();
  for (const SlowStep& step : c.steps) {
    SCOPED_TRACE(step.name);
    CommandWorld world;
    c.prepare(world);
    const json args = c.args(world);
    std::optional<Trace> at_the_lock;
    const std::function<void()> lock = [&] {
      at_the_lock = trace_of(world);
      path().lock(world);
    };
    step.arm(world, lock);
    const std::size_t prompts = world.biometrics.prompts();
    PendingReply reply = world.start(std::string(c.command), args);
    if (step.meanwhile) step.meanwhile(world, prompts, lock);
    EXPECT_EQ(reply.get(), kLocked);
    ASSERT_TRUE(at_the_lock) << "the lock never came at this step";
    expect_no_trace(world, *at_the_lock);
  }
}

std::string test_name(const ::testing::TestParamInfo<std::tuple<std::string, LockPath>>& test) {
  return std::get<0>(test.param) + std::get<1>(test.param).name;
}
INSTANTIATE_TEST_SUITE_P(Table, ACommandThatAnswersToTheLock,
                         ::testing::Combine(::testing::ValuesIn(commands_that_answer()),
                                            ::testing::ValuesIn(kLockPaths)),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Table, ACommandThatAnswersToTheLockAndQueues,
                         ::testing::Combine(::testing::ValuesIn(commands_that_answer_and_queue()),
                                            ::testing::ValuesIn(kLockPaths)),
                         test_name);

// A copy handled after a lock puts nothing back on the clipboard the lock
// has just cleared.
TEST(TheLocksRule, ACopyHandledAfterALockLeavesTheClipboardAsTheLockLeftIt) {
  CommandWorld world;
  const json copy = {{"text", "copied before the lock"}, {"clearAfterSeconds", 30}};
  ASSERT_EQ(world.call("copy_to_clipboard", copy), value_envelope(nullptr));
  const std::uint64_t arrived = world.state.lock_count();
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
  EXPECT_EQ(world.pasteboard.contents(), std::nullopt) << "the lock clears the copy";
  const int writes = world.pasteboard.writes();
  EXPECT_EQ(start_arrived_at(world, "copy_to_clipboard", copy, arrived).get(), kLocked);
  std::cout << "clipboard writes by a copy handled after the lock: " << world.pasteboard.writes() - writes
            << '\n';
  EXPECT_EQ(world.pasteboard.contents(), std::nullopt);
  // One that arrived after the lock copies as ever.
  EXPECT_EQ(world.call("copy_to_clipboard", copy), value_envelope(nullptr));
}

}  // namespace
}  // namespace quillory::commands
