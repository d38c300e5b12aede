// Commands at the same time: the session mutex orders a save and a lock,
// and asynchronous commands run side by side. Run under ThreadSanitizer as
// well (QUILLORY_TSAN).
#include <gtest/gtest.h>

#include <chrono>

#include "commands/command_world.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Op = fakes::FakeKeychain::Op;

TEST(Concurrency, ALockWaitsForASaveHeldInTheKeychainAndALaterSaveAnswersLocked) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];

  // The save's rewrite of "reauth-days" (under the session mutex) blocks.
  world.keychain.hold(Op::Remove);
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(world.keychain.wait_until_held());
  PendingReply lock = world.start("lock");
  // The lock cannot empty the session while the save holds it.
  EXPECT_FALSE(lock.arrives_within(200ms));
  EXPECT_FALSE(save.arrives_within(0ms));

  world.keychain.release();
  EXPECT_EQ(save.get(), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(lock.get(), value_envelope(nullptr));
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(world.call("save_vault", {{"vault", vault}}), error_envelope("locked", "vault is locked"));
}

TEST(Concurrency, AMainThreadLockWaitsForTheSaveToo) {
  CommandWorld world;
  world.write_sample_vault();
  const json vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];
  world.keychain.hold(Op::Remove);
  PendingReply save = world.start("save_vault", {{"vault", vault}});
  ASSERT_TRUE(world.keychain.wait_until_held());

  // A lifecycle lock runs on the main thread; it blocks there until the
  // save is done, and the save never needs the main thread meanwhile.
  std::promise<void> locked;
  std::future<void> lock_done = locked.get_future();
  world.main_thread.post([&] {
    lock_app_state(world.state);
    world.context->clipboard.clear_clipboard_now();
    locked.set_value();
  });
  EXPECT_EQ(lock_done.wait_for(200ms), std::future_status::timeout);
  world.keychain.release();
  EXPECT_EQ(save.get()["ok"], true);
  EXPECT_EQ(lock_done.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(world.unlocked());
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

TEST(Concurrency, AnUnlockThatFinishesAfterALockInstallsItsSession) {
  CommandWorld world;
  world.write_sample_vault();
  world.keychain.hold(Op::Remove);
  PendingReply unlock = world.start("unlock", {{"masterPassword", kPassword}});
  ASSERT_TRUE(world.keychain.wait_until_held());
  // The unlock holds no application-state mutex while it works.
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
  world.keychain.release();
  EXPECT_EQ(unlock.get()["ok"], true);
  EXPECT_TRUE(world.unlocked());  // the last exchange wins
}

}  // namespace
}  // namespace quillory::commands
