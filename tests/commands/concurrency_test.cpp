// Commands at the same time. A lock, on the main thread too, never waits for
// a command's long work (the disk, the keyring, a key derivation, a
// prompt): the session mutex is held only for steps in memory. Work that a
// lock overtakes installs no session and starts no write; a write already
// under way finishes. Run under ThreadSanitizer as well (QUILLORY_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <tuple>

#include "commands/command_world.h"
#include "commands/lock_paths.h"
#include "fakes/gate.h"
#include "fakes/poll.h"
#include "vault/vault_json.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Op = fakes::FakeKeychain::Op;
using Outcome = fakes::ScriptedBiometrics::Outcome;
using fakes::FsOp;

json vault_json(const vault::Vault& v) {
  SecureBytes text = vault::serialize_vault(v);
  return json::parse(as_text(text));
}


// Runs `action` once, the first time the keychain is called.
void on_first_keychain_call(CommandWorld& w, std::function<void()> action) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  w.keychain.set_hook([done, action = std::move(action)](Op, const platform::KeychainQuery&) {
    if (!done->exchange(true)) action();
  });
}

// An unlock or a creation with a lock at one moment of its work.
struct OvertakenUnlock {
  const char* name;
  // Sets the lock to come at that moment, starts the command and gives its
  // reply.
  std::function<PendingReply(CommandWorld&, const std::function<void()>& lock)> start;
  bool vault_file_after;  // a creation keeps a file it has written
};

const OvertakenUnlock kOvertakenUnlocks[] = {
    {"UnlockBeforeItsKeyDerivation",
     [](CommandWorld& w, const std::function<void()>& lock) {
       w.write_sample_vault();
       w.files.before_call(FsOp::Read, w.files.calls(FsOp::Read) + 1, lock);
       return w.start("unlock", {{"masterPassword", kPassword}});
     },
     true},
    // The first keychain call records the password unlock, after the key
    // derivation and before the session would be installed.
    {"UnlockAfterItsKeyDerivation",
     [](CommandWorld& w, const std::function<void()>& lock) {
       w.write_sample_vault();
       on_first_keychain_call(w, lock);
       return w.start("unlock", {{"masterPassword", kPassword}});
     },
     true},
    {"FingerprintUnlockDuringItsPrompt",
     [](CommandWorld& w, const std::function<void()>& lock) {
       w.wall_clock.set(1'718'000'000);
       w.boot_time.set(1'718'000'000 - 86'400);
       w.write_sample_vault();
       EXPECT_EQ(w.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
       EXPECT_EQ(w.call("enable_biometrics")["ok"], true);
       EXPECT_EQ(w.call("lock")["ok"], true);
       const std::size_t prompts = w.biometrics.prompts();
       w.biometrics.script(Outcome::match().after(60s));
       PendingReply reply = w.start("unlock_with_biometrics");
       EXPECT_TRUE(fakes::poll_until([&] { return w.biometrics.prompts() > prompts; })) << "no prompt";
       lock();
       EXPECT_FALSE(reply.arrives_within(0ms)) << "the prompt should still wait";
       w.awake_clock.advance(60s);
       return reply;
     },
     true},
    // The data directory's lock is taken after the key derivation, right
    // before the write.
    {"CreationBeforeItsWrite",
     [](CommandWorld& w, const std::function<void()>& lock) {
       w.files.before_call(FsOp::TryLockExclusive, w.files.calls(FsOp::TryLockExclusive) + 1, lock);
       return w.start("create_vault", {{"masterPassword", kPassword}});
     },
     false},
    {"CreationAfterItsWrite",
     [](CommandWorld& w, const std::function<void()>& lock) {
       on_first_keychain_call(w, lock);
       return w.start("create_vault", {{"masterPassword", kPassword}});
     },
     true},
};

class ALockDuringAnUnlock : public ::testing::TestWithParam<std::tuple<OvertakenUnlock, LockPath>> {};

TEST_P(ALockDuringAnUnlock, LeavesNoSessionAndTheUnlockAnswersLocked) {
  const auto& [unlock, path] = GetParam();
  CommandWorld world;
  PendingReply reply = unlock.start(world, [&world, &path] { path.lock(world); });
  EXPECT_EQ(reply.get(), error_envelope("locked", "vault is locked"));
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(world.call("save_vault", {{"vault", vault_json(vault::testing::generate_vault(1))}}),
            error_envelope("locked", "vault is locked"));
  EXPECT_EQ(fs::exists(world.vault_file()), unlock.vault_file_after);
  if (unlock.vault_file_after) {
    // What is on disk is whole: the next unlock opens it.
    EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, ALockDuringAnUnlock,
                         ::testing::Combine(::testing::ValuesIn(kOvertakenUnlocks),
                                            ::testing::ValuesIn(kLockPaths)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
                         });

using fakes::Gate;

// The lock, on a thread of its own while the test holds a command's work:
// a lock that waited for that work fails the test instead of holding it for
// ever (the future goes once the work is let go).
std::future<void> start_lock(CommandWorld& w, const LockPath& path) {
  return std::async(std::launch::async, [&w, &path] { path.lock(w); });
}

bool returns(std::future<void>& lock) {
  return lock.wait_for(fakes::kPollLimit) == std::future_status::ready;
}

class ALockDuringASave : public ::testing::TestWithParam<LockPath> {};

// The write has begun and its disk is slow: the lock ends the session at
// once, and the write, the user's own change, finishes.
TEST_P(ALockDuringASave, DoesNotWaitForASlowDiskAndTheWriteUnderWayFinishes) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  vault["entries"][0]["notes"] = "written before the lock";
  Gate disk;
  world.files.before_call(FsOp::FullFsync, world.files.calls(FsOp::FullFsync) + 1, [&] { disk.hold_here(); });
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(disk.wait_until_held()) << "the save never reached the disk";

  std::future<void> lock = start_lock(world, GetParam());
  EXPECT_TRUE(returns(lock)) << "the lock waited for the disk";
  EXPECT_FALSE(world.unlocked());
  EXPECT_FALSE(save.arrives_within(0ms));
  disk.release();
  EXPECT_EQ(save.get(), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["value"]["entries"][0]["notes"],
            "written before the lock");
}

// The save's keychain step (after its write) is slow: the lock does not
// wait for it either, and later saves answer locked.
TEST_P(ALockDuringASave, DoesNotWaitForTheKeyringAndALaterSaveAnswersLocked) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  world.keychain.hold(Op::Remove);
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(world.keychain.wait_until_held());

  std::future<void> lock = start_lock(world, GetParam());
  EXPECT_TRUE(returns(lock)) << "the lock waited for the keyring";
  EXPECT_FALSE(world.unlocked());
  world.keychain.release();
  EXPECT_EQ(save.get(), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(world.call("save_vault", {{"vault", vault}}), error_envelope("locked", "vault is locked"));
}

// Before its disk work the save gives up: nothing of it is written.
TEST_P(ALockDuringASave, BeforeItsWriteGivesTheSaveUp) {
  CommandWorld world;
  world.write_sample_vault();
  json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  vault["entries"][0]["notes"] = "never written";
  const std::string before = read_file(world.vault_file());
  world.files.before_call(FsOp::TryLockExclusive, world.files.calls(FsOp::TryLockExclusive) + 1,
                          [&] { GetParam().lock(world); });
  EXPECT_EQ(world.call("save_vault", {{"vault", vault}}), error_envelope("locked", "vault is locked"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_FALSE(fs::exists(world.backups_dir()));
}

INSTANTIATE_TEST_SUITE_P(Paths, ALockDuringASave, ::testing::ValuesIn(kLockPaths),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Concurrency, AChangeOfTheMasterPasswordThatALockOvertakesWritesNothing) {
  CommandWorld world;
  world.write_sample_vault();
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  const std::string before = read_file(world.vault_file());
  // The change reads the stored vault, then derives both keys: the lock
  // comes as it reads.
  world.files.before_call(FsOp::Read, world.files.calls(FsOp::Read) + 1,
                          [&] { EXPECT_EQ(world.call("lock"), value_envelope(nullptr)); });
  EXPECT_EQ(world.call("change_master_password",
                       {{"oldPassword", kPassword}, {"newPassword", "another long password"}}),
            error_envelope("locked", "vault is locked"));
  EXPECT_EQ(read_file(world.vault_file()), before);
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true)
      << "the old password still opens it";
}

TEST(Concurrency, TwoAsynchronousCommandsAtOnceBothAnswer) {
  CommandWorld world;
  world.write_sample_vault();
  // The unlock stops inside the keychain (recording the password unlock);
  // vault_exists answers meanwhile, then the unlock finishes.
  world.keychain.hold(Op::Remove);
  PendingReply unlock = world.start("unlock", {{"masterPassword", kPassword}});
  ASSERT_TRUE(world.keychain.wait_until_held());
  PendingReply exists = world.start("vault_exists");
  EXPECT_EQ(exists.get(), value_envelope(true));
  world.keychain.release();
  EXPECT_EQ(unlock.get()["ok"], true);
  EXPECT_TRUE(world.unlocked());
}

TEST(Concurrency, OfTwoUnlocksAtOnceTheLastOneStillInstallsItsSession) {
  CommandWorld world;
  world.write_sample_vault();
  Gate first_read;
  world.files.before_call(FsOp::Read, world.files.calls(FsOp::Read) + 1, [&] { first_read.hold_here(); });
  PendingReply first = world.start("unlock", {{"masterPassword", kPassword}});
  ASSERT_TRUE(first_read.wait_until_held());
  // Another session is installed meanwhile; no lock comes.
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  first_read.release();
  EXPECT_EQ(first.get()["ok"], true);
  EXPECT_TRUE(world.unlocked());
}

}  // namespace
}  // namespace quillory::commands
