// The moments at which work that a lock overtook once went on, each counted
// over a few rounds and printed, for the figures of src/commands/locking.md
// ("The lock's rule"): a fingerprint unlock queued before a lock, failed
// matches in prompts that no lock ended, and a restore with a lock during
// the check of its file. Each asserts the rule's outcome too.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "commands/busy_workers.h"
#include "commands/command_world.h"
#include "fakes/poll.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Outcome = fakes::ScriptedBiometrics::Outcome;
using fakes::FsOp;

const json kLocked = error_envelope("locked", "vault is locked");

// A password unlock now allows fingerprint unlock: the machine started a day
// before it.
constexpr std::int64_t kNow = 1'718'000'000;

// A vault unlocked with the password, fingerprint unlock turned on, locked.
void enable_fingerprint_and_lock(CommandWorld& w) {
  w.wall_clock.set(kNow);
  w.boot_time.set(kNow - 86'400);
  w.write_sample_vault();
  ASSERT_EQ(w.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  ASSERT_EQ(w.call("enable_biometrics")["ok"], true);
  ASSERT_EQ(w.call("lock"), value_envelope(nullptr));
}

TEST(LockFigures, AFingerprintUnlockQueuedBeforeALockOpensNoPromptAfterIt) {
  constexpr int kRounds = 5;
  int opened_after_the_lock = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandWorld world;
    enable_fingerprint_and_lock(world);
    BusyWorkers busy(world);
    PendingReply unlocking = world.start("unlock_with_biometrics");
    EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
    const std::size_t prompts_at_the_lock = world.biometrics.prompts();
    busy.release();
    EXPECT_EQ(unlocking.get(), kLocked);
    EXPECT_FALSE(world.unlocked());
    if (world.biometrics.prompts() > prompts_at_the_lock) ++opened_after_the_lock;
  }
  std::cout << "prompts opened after the lock: " << opened_after_the_lock << " of " << kRounds << '\n';
  EXPECT_EQ(opened_after_the_lock, 0);
}

// The attempt (1-based) whose answer is the lock-out, over failed matches in
// prompts that no lock ended; 0 when none of `attempts` was. With
// `lock_meanwhile`, a lock comes during each prompt without ending it (as
// the lock a restore makes itself, which ends no prompt).
int attempt_that_locks_out(bool lock_meanwhile, int attempts) {
  CommandWorld world;
  enable_fingerprint_and_lock(world);
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    world.biometrics.script(Outcome::failure(platform::biometric_code::kAuthenticationFailed).after(60s));
    const std::size_t prompts = world.biometrics.prompts();
    PendingReply unlocking = world.start("unlock_with_biometrics");
    // Once locked out, no prompt opens: the answer comes at once.
    EXPECT_TRUE(fakes::poll_until(
        [&] { return world.biometrics.prompts() > prompts || unlocking.arrives_within(0ms); }));
    if (world.biometrics.prompts() > prompts) {
      if (lock_meanwhile) world.main_thread.run_sync([&world] { lock_app_state(world.state); });
      world.awake_clock.advance(60s);
    }
    if (unlocking.get()["error"]["code"] == "biometricsLockedOut") return attempt;
  }
  return 0;
}

TEST(LockFigures, FailedMatchesInPromptsThatNoLockEndedAllCountTowardsTheLockOut) {
  constexpr int kAttempts = 10;
  const int with_a_lock = attempt_that_locks_out(true, kAttempts);
  const int without = attempt_that_locks_out(false, kAttempts);
  std::cout << "failed matches until the lock-out (0: none in " << kAttempts
            << "): with a lock during each prompt " << with_a_lock << ", without " << without << '\n';
  EXPECT_EQ(with_a_lock, 3);
  EXPECT_EQ(without, 3);
}

TEST(LockFigures, ARestoreWithALockDuringTheCheckOfItsFileAnswersLockedAndReplacesNothing) {
  constexpr int kRounds = 3;
  int replaced = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandWorld world;
    world.write_sample_vault();
    ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
    world.chooser.answer(world.other_vault_file().string());
    ASSERT_EQ(world.call("restore_vault_pick"), value_envelope(nullptr));
    const std::string live = read_file(world.vault_file());
    // The apply's first read is its check of the chosen file.
    world.files.before_call(FsOp::Read, world.files.calls(FsOp::Read) + 1,
                            [&world] { EXPECT_EQ(world.call("lock"), value_envelope(nullptr)); });
    EXPECT_EQ(world.call("restore_vault_apply"), kLocked);
    EXPECT_FALSE(world.unlocked());
    if (read_file(world.vault_file()) != live) ++replaced;
  }
  std::cout << "restores that replaced vault.json after a lock during their check: " << replaced << " of "
            << kRounds << '\n';
  EXPECT_EQ(replaced, 0);
}

}  // namespace
}  // namespace quillory::commands
