// The four fingerprint-unlock commands through the dispatcher, as the shell
// calls them.
#include "commands/biometric_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "biometric_command_world.h"
#include "biometrics/keychain_items.h"
#include "fakes/poll.h"
#include "vault/header.h"
#include "vault/vault_json.h"

namespace quillory::commands::testing {
namespace {

using namespace std::chrono_literals;
using Outcome = fakes::ScriptedBiometrics::Outcome;

// Serializes the vault, then parses the text as JSON, so that it can be compared with the "value"
// member of an unlock reply.
json vault_json(const vault::Vault& v) {
  SecureBytes text = vault::serialize_vault(v);
  return json::parse(as_text(text));
}

// Builds a deterministic key whose bytes run 0xC0, 0xC1, and so on. The wrong-key test stores it
// in place of the vault key, so the key read succeeds but the vault file does not open with it.
VaultKey other_key() {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xC0 + i);
  return key;
}

// Fixture over one BiometricCommandWorld. Its wall clock is at kNow and its boot time is a day
// earlier, so a password unlock made during a test falls after the boot.
class BiometricCommands : public ::testing::Test {
 protected:
  // A vault on disk, unlocked with the master password.
  void unlock_with_password() {
    // Three entries. The vault is written under the test password, and the returned key is kept so
    // that the session's key can be checked against it.
    sample = vault::testing::generate_vault(3);
    key = world.write_vault_file(sample);
    ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  }

  // Holds the dispatcher, the fake keychain, the scripted prompt and the clocks that every call in
  // a test goes through.
  BiometricCommandWorld world;
  vault::Vault sample;
  VaultKey key;
};

// Looks up each command in the command table. The ASSERT stops before `spec->runs` is read when a
// name is missing.
TEST(BiometricCommandTable, TheFourCommandsRunOnTheWorkerPool) {
  for (const char* name :
       {"unlock_with_biometrics", "enable_biometrics", "disable_biometrics", "biometrics_status"}) {
    const CommandEntry* spec = find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, RunsOn::WorkerPool) << name;
  }
}

// Covers the whole path: enabling prompts once, the lock drops the session, and the fingerprint
// unlock prompts again and reopens the same file.
TEST_F(BiometricCommands, EnableLockAndUnlockWithTheFingerprintOpensTheSameVault) {
  unlock_with_password();
  // The reply's value is the store mode that enabling chose. This world's keychain yields the
  // legacy login-keychain mode.
  EXPECT_EQ(world.call("enable_biometrics"), value_envelope("legacyLoginKeychain"));
  // No reauthDays was given, so the default period is stored as two big-endian bytes: 0x00 0x0E is
  // 14.
  EXPECT_EQ(as_text(world.keychain.item("reauth-days")->data), std::string_view("\0\x0e", 2)) << "14 days";
  ASSERT_EQ(world.call("lock"), value_envelope(nullptr));
  ASSERT_FALSE(world.unlocked());

  EXPECT_EQ(world.call("unlock_with_biometrics"), value_envelope(vault_json(sample)));
  EXPECT_EQ(world.biometrics.prompts(), 2u) << "one to enable, one to unlock (legacy mode)";

  // The session carries the file's salt and cost, and still owes its backup.
  SessionLock held = acquire_session(world.state);
  ASSERT_TRUE(held.unlocked());
  EXPECT_TRUE(held.session().key().equals(key));
  EXPECT_EQ(held.session().params, kTestParams);
  EXPECT_TRUE(held.session().backupPending);
  // The first salt byte is checked to show that the salt came from the vault file rather than
  // being freshly made.
  EXPECT_EQ(held.session().salt()[0], 0x10);
}

// Enabling needs an open session. Without one, the command answers before any prompt or keychain
// write.
TEST_F(BiometricCommands, EnablingWhileLockedAnswersLockedWithoutAPrompt) {
  EXPECT_EQ(world.call("enable_biometrics"), error_envelope("locked", "vault is locked"));
  EXPECT_EQ(world.biometrics.prompts(), 0u);
  EXPECT_TRUE(world.keychain.items().empty());
}

// Each case enables again over the items the previous case wrote. A missing or null reauthDays
// gives 14, 0 is raised to 1, 30 is kept, and 365 and 65535 are capped at 90.
TEST_F(BiometricCommands, EnablingStoresThePeriodItIsGiven) {
  unlock_with_password();
  const std::pair<json, std::uint16_t> cases[] = {
      {json::object(), 14},       {{{"reauthDays", nullptr}}, 14}, {{{"reauthDays", 0}}, 1},
      {{{"reauthDays", 30}}, 30}, {{{"reauthDays", 365}}, 90},     {{{"reauthDays", 65535}}, 90},
  };
  for (const auto& [args, stored] : cases) {
    SCOPED_TRACE(args.dump());
    ASSERT_EQ(world.call("enable_biometrics", args), value_envelope("legacyLoginKeychain"));
    const SecureBytes data = world.keychain.item("reauth-days")->data;
    ASSERT_EQ(data.size(), 2u);
    // Rebuilds the stored big-endian value, for example 0x00 0x1E gives 30.
    EXPECT_EQ((data[0] << 8) | data[1], stored);
  }
}

// Negative values, values above 65535, fractions, strings and booleans are all refused in the
// shell. The reply carries a "refusal" text, and no prompt is shown.
TEST_F(BiometricCommands, AnUnreadablePeriodIsRefusedByTheShellBeforeAnyWork) {
  for (const json& bad : {json(-1), json(65536), json(1.5), json("14"), json(true)}) {
    SCOPED_TRACE(bad.dump());
    const json reply = world.call("enable_biometrics", {{"reauthDays", bad}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply.contains("refusal")) << "a plain text, no error object";
  }
  EXPECT_EQ(world.biometrics.prompts(), 0u);
}

TEST_F(BiometricCommands, AWrongStoredKeyFailsWithoutCountingAndKeepsTheStateAsItWas) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  ASSERT_EQ(world.call("lock")["ok"], true);
  const VaultKey wrong = other_key();
  // Overwrites the vault-key item in the store without data protection (the `false` argument), so
  // that the next read returns other_key.
  world.keychain.put("vault-key", false, SecureBytes(wrong.data(), wrong.data() + wrong.size()),
                     "Quillory Unlock Key");
  // The two scripted outcomes answer as biometricsCancelled (-2) and biometricsFailed (-1). Each
  // one adds to the failure count, which reaches 2.
  world.biometrics.script(Outcome::failure(-2));
  world.biometrics.script(Outcome::failure(-1));
  ASSERT_EQ(world.call("unlock_with_biometrics")["error"]["code"], "biometricsCancelled");
  ASSERT_EQ(world.call("unlock_with_biometrics")["error"]["code"], "biometricsFailed");
  ASSERT_EQ(world.context->biometric_failures.load(), 2);

  // No outcome is scripted for this call, so the prompt passes and the key read succeeds, which
  // resets the count. Opening the file with the wrong key then fails as biometricsFailed without
  // counting. The count stays at 0 instead of reaching the lock-out at 3.
  EXPECT_EQ(world.call("unlock_with_biometrics"), error_envelope("biometricsFailed", "Touch ID failed"));
  EXPECT_EQ(world.context->biometric_failures.load(), 0)
      << "the key read reset the count; the file is not counted";
  EXPECT_FALSE(world.unlocked());
}

// The file is removed while the password session is still open. The fingerprint unlock fails and
// leaves that session in place.
TEST_F(BiometricCommands, AMissingVaultFileIsAFailure) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  std::filesystem::remove(world.state.vault_file());
  EXPECT_EQ(world.call("unlock_with_biometrics"), error_envelope("biometricsFailed", "Touch ID failed"));
  EXPECT_TRUE(world.unlocked()) << "the password session stays";
}

// Three scripted not-recognised failures. The third one answers biometricsLockedOut instead of
// biometricsFailed.
TEST_F(BiometricCommands, ThreeFailuresLockOutAndAPasswordUnlockEndsIt) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  for (int i = 0; i < 3; ++i) world.biometrics.script(Outcome::failure(-1));
  EXPECT_EQ(world.call("unlock_with_biometrics")["error"]["code"], "biometricsFailed");
  EXPECT_EQ(world.call("unlock_with_biometrics")["error"]["code"], "biometricsFailed");
  EXPECT_EQ(world.call("unlock_with_biometrics"),
            error_envelope("biometricsLockedOut", "too many Touch ID attempts; use the master password"));
  EXPECT_EQ(world.call("biometrics_status")["value"]["lockedOut"], true);

  // A password unlock clears the lock-out. The next fingerprint unlock has no outcome scripted, so
  // it succeeds.
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  EXPECT_EQ(world.call("biometrics_status")["value"]["lockedOut"], false);
  EXPECT_EQ(world.call("unlock_with_biometrics")["ok"], true);
}

// A lock ends the prompt in flight; that prompt is the program's doing, not
// a failed attempt of the user's, so locks during prompts never lock out.
TEST_F(BiometricCommands, PromptsEndedByALockDoNotCountTowardsTheLockOut) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A prompt that never ends on its own, so only the lock can end it.
    world.biometrics.script(Outcome::never());
    PendingReply unlocking = world.start("unlock_with_biometrics");
    // Enabling made one prompt, and each earlier attempt made one more. Attempt 0 therefore waits
    // until there are 2 prompts, attempt 2 until there are 4.
    ASSERT_TRUE(fakes::poll_until([&] { return world.biometrics.prompts() > static_cast<std::size_t>(attempt) + 1; }))
        << "prompt " << attempt + 1 << " never opened";
    EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
    // The ended prompt answers locked rather than a failure. After three rounds the count is still
    // below the lock-out.
    EXPECT_EQ(unlocking.get(), error_envelope("locked", "vault is locked"));
  }
  EXPECT_EQ(world.call("biometrics_status")["value"]["lockedOut"], false);
  EXPECT_EQ(world.call("unlock_with_biometrics")["ok"], true);
}

TEST_F(BiometricCommands, AfterARestartOnlyThePasswordUnlocks) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  // The boot is now 60 s after the password unlock recorded at kNow, so that record predates the
  // boot.
  world.boot_time.set(kNow + 60);  // the machine restarted after the unlock
  world.wall_clock.set(kNow + 120);
  EXPECT_EQ(world.call("unlock_with_biometrics"),
            error_envelope("biometricsRequiresPassword",
                           "unlock with the master password after restarting the computer"));
  // The restart rule refuses before any prompt, so only the prompt from enabling was ever shown.
  EXPECT_EQ(world.biometrics.prompts(), 1u) << "only the enabling prompt";

  ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
  EXPECT_EQ(world.call("unlock_with_biometrics")["ok"], true);
}

// Compares the raw reply text, so the order of the members and their spelling both matter. Before
// any unlock, the status says not available, not enabled and reauthRequired true.
TEST_F(BiometricCommands, StatusAnswersItsMembersInOrder) {
  world.biometrics.set_available(false);
  EXPECT_EQ(world.start("biometrics_status").text(),
            R"({"ok":true,"value":{"available":false,"enabled":false,"allowedAfterBoot":false,)"
            R"("reauthRequired":true,"lockedOut":false,"storeMode":null}})");
  world.biometrics.set_available(true);
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  EXPECT_EQ(world.start("biometrics_status").text(),
            R"({"ok":true,"value":{"available":true,"enabled":true,"allowedAfterBoot":true,)"
            R"("reauthRequired":false,"lockedOut":false,"storeMode":"legacyLoginKeychain"}})");
}

// Disabling runs without a session and succeeds again when nothing is left to remove.
TEST_F(BiometricCommands, DisablingNeedsNoSessionAndLeavesNoItem) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  ASSERT_EQ(world.call("lock")["ok"], true);
  EXPECT_EQ(world.call("disable_biometrics"), value_envelope(nullptr));
  EXPECT_TRUE(world.keychain.items().empty());
  EXPECT_EQ(world.call("unlock_with_biometrics"),
            error_envelope("biometricsNotEnabled", "Touch ID is not enabled"));
  EXPECT_EQ(world.call("disable_biometrics"), value_envelope(nullptr)) << "again: still no failure";
}

// Turning fingerprint unlock off while the keychain is locked: the keychain
// is asked to unlock (the user may be prompted), and the reply never claims
// success while an item remains.
struct LockedKeychainCase {
  // Used as the suffix of the instantiated test's name.
  const char* name;
  platform::KeychainStatus unlock_answer;  // the user's answer to the unlock request
  nlohmann::json reply;
  // 4 is every item that enabling wrote; none of them were removed.
  std::size_t items_left;
};

class DisablingUnderALockedKeychain : public BiometricCommands,
                                      public ::testing::WithParamInterface<LockedKeychainCase> {};

TEST_P(DisablingUnderALockedKeychain, UnlocksItFirstOrSaysTheItemsStayed) {
  unlock_with_password();
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  // Locks the fake keychain. The given status is what the fake returns when the keychain is asked
  // to unlock for a change.
  world.keychain.lock_keychain(GetParam().unlock_answer);
  // Forgets the calls made while enabling, so that only the calls below are checked.
  world.keychain.clear_calls();

  // Reads never ask to unlock.
  EXPECT_EQ(world.call("biometrics_status")["value"]["enabled"], false);
  EXPECT_EQ(world.call("unlock_with_biometrics")["ok"], false);
  for (const auto& call : world.keychain.calls())
    EXPECT_NE(call.op, fakes::FakeKeychain::Op::UnlockForChange);

  EXPECT_EQ(world.call("disable_biometrics"), GetParam().reply);
  EXPECT_EQ(world.keychain.items().size(), GetParam().items_left);
  // One unlock request covers the removal of all four items.
  EXPECT_EQ(world.keychain.unlock_requests(), 1u) << "the user is asked once, not once per item";
}

// The three cases are the user's answer to the unlock request. Success removes everything and
// replies null. kUserCanceled maps to biometricsCancelled and kNotAvailable to
// biometricsRemoveFailed, and in both of those the four items stay.
INSTANTIATE_TEST_SUITE_P(
    Answers, DisablingUnderALockedKeychain,
    ::testing::Values(
        LockedKeychainCase{"Unlocked", platform::keychain_status::kSuccess, value_envelope(nullptr), 0},
        LockedKeychainCase{"UserDeclined", platform::keychain_status::kUserCanceled,
                           error_envelope("biometricsCancelled", "Touch ID was cancelled"), 4},
        LockedKeychainCase{"KeyringUnreachable", platform::keychain_status::kNotAvailable,
                           error_envelope("biometricsRemoveFailed", "could not remove the unlock key"), 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BiometricCommands, ALockDuringTheEnablingPromptDoesNotWaitAndNothingIsStored) {
  unlock_with_password();
  // The match comes only after 60 s on the awake clock, so the prompt is still waiting while the
  // locks run.
  world.biometrics.script(Outcome::match().after(60s));
  PendingReply enabling = world.start("enable_biometrics");
  ASSERT_TRUE(fakes::poll_until([&] { return world.biometrics.prompts() > 0; })) << "the prompt never opened";

  // The window's own lock runs lock_app_state on the main thread, the lock
  // command on a worker: both end the session while the prompt still waits.
  // On a thread of its own: a lock that waited for the prompt fails the test
  // rather than holding it.
  auto main_thread_lock = std::async(
      std::launch::async, [this] { world.main_thread.run_sync([this] { lock_app_state(world.state); }); });
  // A lock that waited for the prompt would leave this future unready when kPollLimit runs out.
  EXPECT_EQ(main_thread_lock.wait_for(fakes::kPollLimit), std::future_status::ready) << "the lock waited";
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(world.call("lock"), value_envelope(nullptr));
  // A zero wait shows that the enabling reply has not arrived yet.
  EXPECT_FALSE(enabling.arrives_within(0ms)) << "the prompt should still wait";

  // The finger comes after the lock: the key of the ended session is not stored.
  world.awake_clock.advance(60s);
  // Advancing the clock lets the prompt match, but the session has ended, so enabling answers
  // locked.
  EXPECT_EQ(enabling.get(), error_envelope("locked", "vault is locked"));
  // Neither the key nor a store mode was written, so fingerprint unlock stays off.
  EXPECT_FALSE(world.keychain.item("vault-key"));
  EXPECT_FALSE(world.keychain.item("store-mode"));
}

}  // namespace
}  // namespace quillory::commands::testing
