// CommandWorld: the command layer as the shell sees it, for one test.
//
// A temporary data directory on the real file system behind a
// failure-injecting one, scripted randomness, set clocks, a stand-in main
// thread on which every call is delivered (as the shell delivers them), a
// real worker pool, the in-memory clipboard and keychain, and file panels
// that answer from a queue. call() delivers a call and waits for its reply
// envelope; start() delivers it and hands back the pending reply. A test may
// put another keychain (the real keyring) in place of the in-memory one.
//
// Vault files for the tests are sealed at the cheapest cost a file may carry
// (kTestParams) unless a test needs another: only the creation and password
// change tests pay for the new-vault cost.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "fakes/call_args_from.h"
#include "fakes/failing_file_sys.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_main_thread.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/fake_random.h"
#include "fakes/scripted_biometrics.h"
#include "fakes/scripted_file_chooser.h"
#include "fakes/temp_dir.h"
#include "fakes/test_files.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/thread_task_pool.h"
#include "vault/header.h"
#include "vault/key_derivation.h"
#include "vault/records.h"
#include "vault/vault_generator.h"
#include "vault/write_vault.h"

namespace quillory::commands::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr vault::KdfParams kTestParams{8192, 1, 1};
inline constexpr std::string_view kPassword = "correct horse battery staple";

using fakes::mode_of;
using fakes::read_file;
using fakes::write_file;

// The envelope of a failed command with the object of one error table.
inline json error_envelope(std::string_view code, std::string_view message) {
  return json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}
inline json value_envelope(json value) {
  return json{{"ok", true}, {"value", std::move(value)}};
}

// A reply still to come.
class PendingReply {
 public:
  explicit PendingReply(std::future<std::string> envelope) : envelope_(std::move(envelope)) {}
  // Whether it has arrived within `wait`.
  bool arrives_within(std::chrono::milliseconds wait) {
    return envelope_.wait_for(wait) == std::future_status::ready;
  }
  // The envelope as the shell receives it; fails the test (and answers
  // "null") when nothing came.
  std::string text() {
    if (!arrives_within(std::chrono::seconds(120))) {
      ADD_FAILURE() << "no reply";
      return "null";
    }
    return envelope_.get();
  }
  json get() { return json::parse(text()); }

 private:
  std::future<std::string> envelope_;
};

// The file panels as the commands see them: the scripted answers, and an
// action run while a panel is "open" (on the main thread, as a real panel's
// nested event loop runs the calls that arrive meanwhile).
class PanelsWithHook final : public platform::FileChooser {
 public:
  explicit PanelsWithHook(fakes::ScriptedFileChooser& answers) : answers_(answers) {}
  std::function<void()> while_open;

  std::optional<std::string> choose_file_to_open(const std::string& title,
                                                 const std::vector<platform::FileFilter>& filters) override {
    if (while_open) while_open();
    return answers_.choose_file_to_open(title, filters);
  }
  std::optional<std::string> choose_file_to_save(const std::string& title, const std::string& default_name,
                                                 const std::vector<platform::FileFilter>& filters) override {
    if (while_open) while_open();
    return answers_.choose_file_to_save(title, default_name, filters);
  }

 private:
  fakes::ScriptedFileChooser& answers_;
};

struct CommandWorld {
  fakes::TempDir root;
  platform::linux_backend::PosixFileSys real_files;
  fakes::FailingFileSys files{real_files};
  fakes::FakeRandom random;
  fakes::FakeWallClock wall_clock{1'718'000'000, 123'456'789};
  fakes::FakeAwakeClock awake_clock;
  fakes::FakeMainThread main_thread;
  fakes::FakePasteboard pasteboard{&main_thread};
  fakes::FakeKeychain keychain;
  fakes::ScriptedFileChooser chooser;
  PanelsWithHook panels{chooser};
  fakes::ScriptedBiometrics biometrics{awake_clock};
  fakes::FakeBootTime boot_time;
  std::optional<platform::ThreadTaskPool> pool{std::in_place, 4u};
  platform::Keychain& keychain_in_use;
  AppState state{root.path() / "Quillory"};
  std::optional<AppContext> context{std::in_place, AppServices{
                                                       .files = files,
                                                       .random = random,
                                                       .wall_clock = wall_clock,
                                                       .awake_clock = awake_clock,
                                                       .task_pool = *pool,
                                                       .main_thread = main_thread,
                                                       .file_chooser = panels,
                                                       .pasteboard = pasteboard,
                                                       .keychain = keychain_in_use,
                                                       .biometrics = biometrics,
                                                       .boot_time = boot_time,
                                                   }};

  explicit CommandWorld(platform::Keychain* other_keychain = nullptr)
      : keychain_in_use(other_keychain != nullptr ? *other_keychain : keychain) {}
  ~CommandWorld() {
    pool.reset();  // every task ends before the context goes
    context.reset();
  }

  fs::path data_dir() const { return state.data_dir(); }
  fs::path vault_file() const { return state.vault_file(); }
  fs::path backups_dir() const { return data_dir() / "backups"; }

  // Delivers the call on the main thread, as the shell does. A name the
  // dispatcher leaves is refused as the shell refuses it.
  PendingReply start(std::string name, json args = json::object()) {
    auto answered = std::make_shared<std::promise<std::string>>();
    PendingReply pending(answered->get_future());
    auto call = std::make_shared<platform::Call>(
        platform::Call{name, fakes::call_args_from(args), platform::Reply([answered](SecureText envelope) {
                         answered->set_value(std::string(envelope.view()));
                       })});
    main_thread.run_sync([&] {
      if (!dispatch_command(*call, state, *context)) call->reply.refuse("command " + name + " not found");
    });
    return pending;
  }
  json call(std::string name, json args = json::object()) {
    return start(std::move(name), std::move(args)).get();
  }

  // Puts `vault` on disk sealed under `password` at `params` with the salt
  // 0x10, 0x11, ..., as a session of that password would have written it;
  // answers the key it was sealed with.
  VaultKey write_vault_file(const vault::Vault& vault, std::string_view password = kPassword,
                            const vault::KdfParams& params = kTestParams) {
    Salt salt;
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x10 + i);
    vault::SessionKey session(salt, params, true);
    if (!vault::derive_key(password, salt, params, session.key()).ok()) {
      ADD_FAILURE() << "key derivation failed";
      return {};
    }
    EXPECT_TRUE(vault::write_vault(context->storage(), data_dir(), session, vault).ok());
    return session.key();
  }
  // A small vault with `entries` entries, written as above.
  vault::Vault write_sample_vault(std::size_t entries = 3, std::string_view password = kPassword,
                                  const vault::KdfParams& params = kTestParams) {
    vault::Vault v = vault::testing::generate_vault(entries);
    write_vault_file(v, password, params);
    return v;
  }

  // Another vault file, made under another password, outside the data
  // directory: a restore's candidate.
  fs::path other_vault_file() {
    CommandWorld other;
    other.write_sample_vault(1, "another password");
    const fs::path path = root / "other.json";
    write_file(path, read_file(other.vault_file()));
    return path;
  }

  // The session slot, looked at under its mutex.
  bool unlocked() { return acquire_session(state).unlocked(); }
  std::optional<Salt> session_salt() {
    SessionLock held = acquire_session(state);
    if (!held.unlocked()) return std::nullopt;
    return held.session().salt();
  }
  // The header of the vault file on disk.
  vault::DecodedHeader file_header() {
    const std::string bytes = read_file(vault_file());
    auto header =
        vault::parse_vault_header({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(header.ok());
    if (!header.ok()) return {};
    return std::move(header).value();
  }
  std::size_t backup_count() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(backups_dir(), ec))
      if (e.is_regular_file()) ++n;
    return n;
  }
};

}  // namespace quillory::commands::testing
