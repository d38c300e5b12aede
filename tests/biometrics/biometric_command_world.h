// BiometricCommandWorld: the command layer as the shell sees it, for the
// fingerprint-unlock commands: a temporary data directory, set clocks and
// boot time, the in-memory keychain, a scripted fingerprint prompt, a
// stand-in main thread on which every call is delivered and a real worker
// pool. call() delivers a call and waits for its reply envelope (raw text);
// start() hands back the pending reply. A test may put another keychain (the
// real keyring) in place of the in-memory one.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_main_thread.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/fake_random.h"
#include "fakes/scripted_biometrics.h"
#include "fakes/scripted_file_chooser.h"
#include "fakes/temp_dir.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/thread_task_pool.h"
#include "vault/key_derivation.h"
#include "vault/records.h"
#include "vault/vault_generator.h"
#include "vault/write_vault.h"

namespace quillory::commands::testing {

using nlohmann::json;

// The cheapest cost a vault file may carry: only key derivation pays for it.
inline constexpr vault::KdfParams kCheapParams{8192, 1, 1};
inline constexpr std::string_view kPassword = "correct horse battery staple";
inline constexpr std::int64_t kNow = 1'718'000'000;
inline constexpr std::int64_t kBoot = kNow - 86'400;

inline json error_envelope(std::string_view code, std::string_view message) {
  return json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}
inline json value_envelope(json value) {
  return json{{"ok", true}, {"value", std::move(value)}};
}

class PendingEnvelope {
 public:
  explicit PendingEnvelope(std::future<std::string> text) : text_(std::move(text)) {}
  bool arrives_within(std::chrono::milliseconds wait) {
    return text_.wait_for(wait) == std::future_status::ready;
  }
  std::string text() {
    if (!arrives_within(std::chrono::seconds(60))) {
      ADD_FAILURE() << "no reply";
      return "null";
    }
    return text_.get();
  }
  json get() { return json::parse(text()); }

 private:
  std::future<std::string> text_;
};

struct BiometricCommandWorld {
  fakes::TempDir root;
  platform::linux_backend::PosixFileSys files;
  fakes::FakeRandom random;
  fakes::FakeWallClock wall_clock{kNow};
  fakes::FakeAwakeClock awake_clock;
  fakes::FakeBootTime boot_time{kBoot};
  fakes::FakeMainThread main_thread;
  fakes::FakePasteboard pasteboard{&main_thread};
  fakes::FakeKeychain keychain;
  fakes::ScriptedFileChooser chooser;
  fakes::ScriptedBiometrics biometrics{awake_clock};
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
                                                       .file_chooser = chooser,
                                                       .pasteboard = pasteboard,
                                                       .keychain = keychain_in_use,
                                                       .biometrics = biometrics,
                                                       .boot_time = boot_time,
                                                   }};

  explicit BiometricCommandWorld(platform::Keychain* other_keychain = nullptr)
      : keychain_in_use(other_keychain != nullptr ? *other_keychain : keychain) {}
  ~BiometricCommandWorld() {
    pool.reset();  // every task ends before the context goes
    context.reset();
  }

  PendingEnvelope start(std::string name, json args = json::object()) {
    auto answered = std::make_shared<std::promise<std::string>>();
    PendingEnvelope pending(answered->get_future());
    auto call = std::make_shared<platform::Call>(platform::Call{
        name, std::move(args),
        platform::Reply([answered](std::string envelope) { answered->set_value(std::move(envelope)); })});
    main_thread.run_sync([&] {
      if (!dispatch_command(*call, state, *context)) call->reply.refuse("command " + name + " not found");
    });
    return pending;
  }
  json call(std::string name, json args = json::object()) {
    return start(std::move(name), std::move(args)).get();
  }

  // A small vault sealed under kPassword at kCheapParams, as a session of
  // that password would have written it; answers the key it was sealed with.
  VaultKey write_sample_vault(const vault::Vault& v) {
    std::filesystem::create_directories(state.data_dir());
    std::filesystem::permissions(state.data_dir(), std::filesystem::perms::owner_all);
    Salt salt;
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x30 + i);
    auto key = vault::derive_key(kPassword, salt, kCheapParams);
    EXPECT_TRUE(key.ok());
    vault::SessionKey session(*key, salt, kCheapParams, true);
    EXPECT_TRUE(vault::write_vault(context->storage(), state.data_dir(), session, v).ok());
    return *key;
  }

  bool unlocked() { return acquire_session(state).unlocked(); }
};

}  // namespace quillory::commands::testing
