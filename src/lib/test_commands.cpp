/*
 * Wraps a command layer so that test calls are answered before the real handler sees them, and
 * counts every lock of the application state. TestServices holds a scripted file chooser, a lock
 * counter and a file system wrapping the POSIX one; make_test_services routes each full fsync of
 * that file system through a FlushGate, which test_hold_flushes can close. Calls answered on a
 * worker are moved into a shared_ptr so that the task owns the reply until it answers. Any other
 * call goes to the real handler, and its result is returned.
 */
#include "lib/test_commands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/session_write.h"
#include "fakes/failing_file_sys.h"
#include "fakes/scripted_file_chooser.h"
#include "platform/linux/posix_file_sys.h"
#include "vault/header.h"
#include "vault/open_vault.h"
#include "vault/write_vault.h"

namespace quillory::lib {

namespace {

using platform::JsonKind;
using platform::JsonNumber;
using platform::JsonValue;

// The arguments as a tree, for the echo commands. Recursive: the test
// messages it echoes are shallow.
nlohmann::json tree_of(JsonValue value) {
  // Null, Invalid and any number kind outside the three handled ones all leave the switch and
  // become JSON null.
  switch (value.kind()) {
    case JsonKind::Object: {
      nlohmann::json object = nlohmann::json::object();
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Assignment by name, so a later member with the same name replaces an earlier one in the
        // tree.
        object[std::string(value.member_name(i))] = tree_of(value.member_value(i));
      }
      return object;
    }
    case JsonKind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (JsonValue element : value.elements()) array.push_back(tree_of(element));
      return array;
    }
    case JsonKind::String:
      return std::string(value.string());
    case JsonKind::Number:
      switch (value.number()) {
        case JsonNumber::Unsigned:
          return value.unsigned_value();
        case JsonNumber::Signed:
          return value.signed_value();
        case JsonNumber::Float:
          return value.float_value();
      }
      break;
    case JsonKind::Boolean:
      return value.boolean();
    case JsonKind::Null:
    case JsonKind::Invalid:
      break;
  }
  return nullptr;
}

// The stored vault, opened with the session's key and written back by
// write_vault under the data directory's lock, with a copy of the session,
// as save_vault writes; only the write is timed.
void time_write_vault(commands::AppState& state, commands::AppContext& context, platform::Reply& reply) {
  // The lock count taken now guards the session; if the session cannot be taken, the call is
  // refused as locked.
  auto write = commands::session_at_arrival(state, commands::ArrivalGuard(state, state.lock_count()));
  if (!write.ok()) return reply.refuse("test_time_write_vault: locked");
  vault::StorageEnv env = context.storage();
  auto holds = commands::hold_for_session_write(state, env, *write);
  // Locked is reported as such; every other failure to hold the data directory is reported as the
  // directory not being free.
  if (!holds.ok()) {
    return reply.refuse(holds.error() == vault::VaultError::Locked
                            ? "test_time_write_vault: locked"
                            : "test_time_write_vault: the data directory is not free");
  }
  vault::SessionKey& session = holds->session;
  // Read before the write because write_vault may clear the flag on the session; the backup is
  // noted below only when it went from pending to done.
  const bool backup_pending = session.backupPending;
  auto bytes = vault::read_vault_file(context.services.files, state.data_dir());
  if (!bytes.ok()) return reply.refuse("test_time_write_vault: no vault file");
  auto header = vault::parse_vault_header(*bytes);
  if (!header.ok()) return reply.refuse("test_time_write_vault: damaged vault file");
  auto opened = vault::decrypt_vault(session.key(), *header);
  if (!opened.ok()) return reply.refuse("test_time_write_vault: the session's key does not open the file");
  // The clock starts after the read, parse and decrypt, so the answer counts write_vault alone.
  const auto started = std::chrono::steady_clock::now();
  auto written = vault::write_vault(env, holds->dir, state.data_dir(), session, std::move(*opened));
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  // The key is wiped before the result is checked, so a failed write also leaves no key in the
  // session.
  vault::wipe_session_key(session);
  if (!written.ok()) return reply.refuse("test_time_write_vault: the write failed");
  if (backup_pending && !session.backupPending) commands::note_backup_taken(state, *write);
  // Milliseconds as a double, for example 12.5 for a write that took twelve and a half
  // milliseconds.
  reply.resolve(took.count());
}

// Flushes held while a test says so, on the threads that make them.
class FlushGate {
 public:
  // hold(false) wakes every held pass at once; a notify after hold(true) releases nothing, because
  // each waiter's predicate stays false.
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    holding_ = on;
    changed_.notify_all();
  }
  // The counter rises under the mutex before the wait and falls only after release, so waiting()
  // counts exactly the flushes held now; while nothing holds, it never sees a pass.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return !holding_; });
    --waiting_;
  }
  [[nodiscard]] int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int waiting_ = 0;
};

}  // namespace

struct TestServices {
  fakes::ScriptedFileChooser chooser;
  // Atomic, as the wrapped lock action increments it and test_lock_count reads it.
  std::atomic<long> locks{0};
  platform::linux_backend::PosixFileSys system_files;
  // Declared after system_files, which must already be constructed when this wrapper is built from
  // it.
  fakes::FailingFileSys files{system_files};
  FlushGate flushes;
};

std::shared_ptr<TestServices> make_test_services() {
  auto test = std::make_shared<TestServices>();
  FlushGate& flushes = test->flushes;
  // The callback refers to a gate inside the same shared object, so it is valid as long as the
  // files it watches are; a held fsync blocks the thread that makes it.
  test->files.watch_calls([&flushes](fakes::FsOp op) {
    if (op == fakes::FsOp::FullFsync) flushes.pass();
  });
  return test;
}

platform::FileSys& test_file_system(TestServices& test) {
  return test.files;
}

platform::FileChooser& scripted_file_chooser(TestServices& test) {
  return test.chooser;
}

CommandLayer with_test_commands(CommandLayer layer, const PlatformServices& services, TestServices& test) {
  // The real lock action runs first, when there is one, and only then is the lock counted and
  // announced.
  auto lock_app_state = std::move(layer.lock_actions.lock_app_state);
  layer.lock_actions.lock_app_state = [&test, lock_app_state] {
    if (lock_app_state) lock_app_state();
    ++test.locks;
    // For tests that watch a program no driver can reach any more (after
    // its window closed).
    std::fputs("quillory-automation: application state locked\n", stderr);
  };

  auto real = std::move(layer.handler);
  platform::TaskPool& pool = services.task_pool;
  commands::AppState* state = layer.state;
  commands::AppContext* context = layer.context;
  // test and pool are captured by reference, so both must outlive the handler; state and context
  // are the layer's own pointers.
  layer.handler = [&test, &pool, state, context, real](platform::Call& call) {
    if (call.name == "test_echo") {
      call.reply.resolve(tree_of(call.args.object()));
    } else if (call.name == "test_echo_later") {
      // The call is moved into a shared_ptr so the worker owns its reply; the call object passed
      // in is left moved-from.
      auto taken = std::make_shared<platform::Call>(std::move(call));
      pool.spawn([taken] { taken->reply.resolve(tree_of(taken->args.object())); });
    } else if (call.name == "test_fail") {
      call.reply.reject({{"code", "testFailure"}, {"message", "the test command failed"}});
    } else if (call.name == "test_time_write_vault") {
      auto taken = std::make_shared<platform::Call>(std::move(call));
      pool.spawn([taken, state, context] { time_write_vault(*state, *context, taken->reply); });
    } else if (call.name == "test_hold_flushes") {
      // A missing or non-boolean hold is refused and leaves the gate as it was.
      const std::optional<JsonValue> hold = call.args.object().find("hold");
      if (!hold || hold->kind() != JsonKind::Boolean) {
        call.reply.refuse("invalid args for command test_hold_flushes: `hold` must be a boolean");
      } else {
        test.flushes.hold(hold->boolean());
        call.reply.resolve(nullptr);
      }
    } else if (call.name == "test_held_flushes") {
      call.reply.resolve(test.flushes.waiting());
    } else if (call.name == "test_lock_count") {
      call.reply.resolve(test.locks.load());
    } else if (call.name == "test_queue_file_choice") {
      const std::optional<JsonValue> path = call.args.object().find("path");
      // A string queues that path as the next answer; null queues a cancel; any other kind is
      // refused.
      if (!path || !(path->kind() == JsonKind::String || path->kind() == JsonKind::Null)) {
        call.reply.refuse("invalid args for command test_queue_file_choice: `path` must be a string or null");
      } else {
        if (path->kind() == JsonKind::String) {
          test.chooser.answer(std::string(path->string()));
        } else {
          test.chooser.cancel();
        }
        call.reply.resolve(nullptr);
      }
    } else {
      // With no real handler the call reports false (not handled); every test command above
      // reports true.
      return real && real(call);
    }
    return true;
  };
  return layer;
}

}  // namespace quillory::lib
