// The rules of fingerprint unlock over the fake keychain, the scripted
// prompt and set clocks.
#include "biometrics/biometric_unlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "biometrics/biometrics_status.h"
#include "biometrics/keychain_query.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_keychain.h"
#include "fakes/scripted_biometrics.h"

namespace quillory::biometrics {
namespace {

// The session's key as enabling asks for it once its prompt has succeeded.
SessionKeySource session_key(const VaultKey& key) {
  // Captures a copy of the key, so the source stays valid after the caller's key is gone. Each
  // call returns a new box.
  return [key]() -> Result<VaultKeyBox, BiometricError> { return VaultKeyBox(key); };
}

using fakes::FakeKeychain;
using Outcome = fakes::ScriptedBiometrics::Outcome;
namespace status = platform::keychain_status;

// The boot is an hour before kNow, so a password unlock recorded at kNow falls after the boot.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kBoot = kNow - 3'600;

// Byte i is seed + i, wrapping modulo 256. For example, seed 7 gives 7, 8, 9 and so on, so
// different seeds give different keys.
VaultKey test_key(std::uint8_t seed) {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

// Copies the key into the byte form that keychain items hold.
SecureBytes key_bytes(const VaultKey& key) {
  return SecureBytes(key.data(), key.data() + key.size());
}

// Writes the value with its most significant byte first in a buffer of `size` bytes. For example,
// big_endian(30, 2) gives 0x00 0x1E. With size 9, the extra leading byte stays zero. With size 7,
// the value's top byte is dropped. The tests use the last two to build records of the wrong
// length.
SecureBytes big_endian(std::int64_t value, std::size_t size) {
  SecureBytes out(size);
  for (std::size_t i = 0; i < size && i < 8; ++i) {
    out[size - 1 - i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
  return out;
}

// "ok" or the error's diagnostic name.
template <class T>
std::string describe(const Result<T, BiometricError>& result) {
  // Turns a result into a plain string, so that a failing EXPECT prints the error's name.
  return result.ok() ? "ok" : std::string(biometric_error_debug(result.error()));
}

// A keychain that fails the reads of "vault-key" as a test says, per store,
// and hands everything else to the fake.
class KeyReadFailures final : public platform::Keychain {
 public:
  explicit KeyReadFailures(FakeKeychain& inner) : inner_(inner) {}
  // Keyed by query.data_protection, so the protected store (true) and the plain store (false) fail
  // separately. A store with no entry passes its reads through.
  std::map<bool, platform::KeychainStatus> fail_key_read;  // data-protection store -> status

  Result<SecureBytes, platform::KeychainStatus> copy_data(const platform::KeychainQuery& query) override {
    // Only reads of "vault-key" can fail here. The store-mode, period and time records always come
    // from the fake.
    if (query.account == account::kVaultKey) {
      auto failure = fail_key_read.find(query.data_protection);
      if (failure != fail_key_read.end()) return err(failure->second);
    }
    return inner_.copy_data(query);
  }
  platform::KeychainStatus add(const platform::KeychainQuery& query,
                               std::span<const std::uint8_t> data) override {
    return inner_.add(query, data);
  }
  platform::KeychainStatus update(const platform::KeychainQuery& query,
                                  std::span<const std::uint8_t> data) override {
    return inner_.update(query, data);
  }
  platform::KeychainStatus remove(const platform::KeychainQuery& query) override {
    return inner_.remove(query);
  }
  platform::KeychainStatus unlock_for_change(const platform::KeychainQuery& query) override {
    return inner_.unlock_for_change(query);
  }
  bool can_create_biometry_access_control() override { return inner_.can_create_biometry_access_control(); }

 private:
  FakeKeychain& inner_;
};

// The services are built over the wrapper, so release_vault_key sees the injected read failures.
// Tests that place items write to fake_keychain directly.
class BiometricUnlock : public ::testing::Test {
 protected:
  // Fingerprint unlock enabled with `key`, a password unlock recorded now
  // with a period of 14 days.
  void enable(const VaultKey& key, bool biometry_mode = false) {
    // Decides which store store_vault_key uses. True puts the key in the data-protection store, as
    // the biometry-mode test checks.
    fake_keychain.set_biometry_access_control(biometry_mode);
    ASSERT_TRUE(store_vault_key(fake_keychain, key).ok());
    // Records the unlock at the wall clock's current time with a 14-day period. It also clears the
    // failure count, which is how the lock-out test ends.
    record_password_unlock(fake_keychain, wall_clock, failures, 14);
  }

  fakes::FakeAwakeClock awake_clock;
  fakes::FakeWallClock wall_clock{kNow};
  fakes::FakeBootTime boot_time{kBoot};
  FakeKeychain fake_keychain;
  KeyReadFailures keychain{fake_keychain};
  fakes::ScriptedBiometrics authenticator{awake_clock};
  BiometricFailureCount failures;
  // Takes references to the members above it. Members are built in declaration order, so those
  // members must stay declared before services.
  BiometricServices services{keychain, authenticator, awake_clock, wall_clock, boot_time, failures};
};

// --- release_vault_key ---

TEST_F(BiometricUnlock, AfterAPasswordUnlockInTheLegacyModeThePromptReleasesTheKey) {
  const VaultKey key = test_key(7);
  enable(key);
  auto released = release_vault_key(services);
  ASSERT_EQ(describe(released), "ok");
  EXPECT_TRUE((*released)->equals(key));
  // The legacy mode shows the program's own prompt exactly once.
  EXPECT_EQ(authenticator.prompts(), 1u);
  EXPECT_EQ(failures.load(), 0);
}

// A vault-key item is present but no store-mode item, so the feature counts as off. NotEnabled
// wins even over three counted failures, and nothing prompts.
TEST_F(BiometricUnlock, NotEnabledAnswersBeforeAnythingElse) {
  fake_keychain.put("vault-key", false, key_bytes(test_key(1)));
  failures.add_failure();
  failures.add_failure();
  failures.add_failure();
  EXPECT_EQ(describe(release_vault_key(services)), "NotEnabled");
  EXPECT_EQ(authenticator.prompts(), 0u);
}

// `boot` set to nullopt stands for an unreadable boot time.
struct BootCase {
  const char* name;
  std::optional<std::int64_t> boot;
  std::optional<SecureBytes> recorded;  // the item's data; nullopt: no item
  const char* expected;
};

// The record is kNow. A boot at kNow+1 or exactly at kNow is refused, so the unlock must come
// strictly after the boot. kNow-1 passes. A missing record, or one that is not exactly 8 bytes, is
// also refused.
TEST_F(BiometricUnlock, TheBootTimeRuleRefusesWithoutAPromptUntilAPasswordUnlockSinceTheStart) {
  const VaultKey key = test_key(3);
  const BootCase cases[] = {
      {"recorded before the boot", kNow + 1, big_endian(kNow, 8), "RequiresPasswordAfterRestart"},
      {"recorded in the boot's second", kNow, big_endian(kNow, 8), "RequiresPasswordAfterRestart"},
      {"recorded after the boot", kNow - 1, big_endian(kNow, 8), "ok"},
      {"boot time unreadable", std::nullopt, big_endian(kNow, 8), "RequiresPasswordAfterRestart"},
      {"no record", kBoot, std::nullopt, "RequiresPasswordAfterRestart"},
      {"a record of 7 bytes", kBoot, big_endian(kNow, 7), "RequiresPasswordAfterRestart"},
      {"a record of 9 bytes", kBoot, big_endian(kNow, 9), "RequiresPasswordAfterRestart"},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case enables again, which rewrites the record. The case's own record then replaces it.
    enable(key);
    delete_keychain_item(fake_keychain, account::kLastPasswordUnlock);
    if (c.recorded) fake_keychain.put("last-password-unlock", false, *c.recorded, "Quillory");
    boot_time.set(c.boot);
    // Earlier "ok" cases have prompted, so the count is compared with its value before this call.
    const std::size_t prompts_before = authenticator.prompts();

    auto released = release_vault_key(services);
    EXPECT_EQ(describe(released), c.expected);
    if (!released.ok()) {
      EXPECT_EQ(error_message(released.error()),
                "unlock with the master password after restarting the computer");
      EXPECT_EQ(authenticator.prompts(), prompts_before) << "refused before any prompt";
      // These refusals come before any prompt, so they are not added to the failure count.
      EXPECT_EQ(failures.load(), 0) << "not counted";
    }
  }
}

// 14 days is 1,209,600 s. kNow + 1,209,599 still passes, and kNow + 1,209,600 is refused.
TEST_F(BiometricUnlock, ThePeriodEndsExactlyAtItsLengthFromThePasswordUnlock) {
  const VaultKey key = test_key(4);
  enable(key);  // recorded kNow, 14 days

  wall_clock.set(kNow + 14 * 86'400 - 1);
  EXPECT_EQ(describe(release_vault_key(services)), "ok") << "one second before the end";

  wall_clock.set(kNow + 14 * 86'400);
  const std::size_t prompts_before = authenticator.prompts();
  auto refused = release_vault_key(services);
  ASSERT_EQ(describe(refused), "RequiresPassword");
  EXPECT_EQ(error_code(refused.error()), "biometricsRequiresPassword");
  EXPECT_EQ(error_message(refused.error()), "unlock with the master password");
  EXPECT_EQ(authenticator.prompts(), prompts_before);

  // A fingerprint unlock does not restart the period: still refused after
  // the successful one above.
  EXPECT_EQ(*read_last_password_unlock(fake_keychain), kNow);
}

// A stored 0 acts as one day: 86,399 s after the record passes and 86,400 s is refused.
TEST_F(BiometricUnlock, AStoredPeriodOfZeroDaysIsOneDay) {
  enable(test_key(5));
  write_reauth_days(fake_keychain, 0);
  wall_clock.set(kNow + 86'399);
  EXPECT_EQ(describe(release_vault_key(services)), "ok");
  wall_clock.set(kNow + 86'400);
  EXPECT_EQ(describe(release_vault_key(services)), "RequiresPassword");
}

// The clock was set back 100 days, so the elapsed time is negative and within the period. The
// boot, 200 days back, is still before the record.
TEST_F(BiometricUnlock, ARecordedTimeLaterThanNowPasses) {
  enable(test_key(6));
  wall_clock.set(kNow - 100 * 86'400);
  boot_time.set(kNow - 200 * 86'400);
  EXPECT_EQ(describe(release_vault_key(services)), "ok");
}

// -2 answers Cancelled and -1 answers Failed. Both count toward the lock-out.
TEST_F(BiometricUnlock, ThreeFailuresInARowLockOutUntilAPasswordUnlock) {
  const VaultKey key = test_key(8);
  enable(key);
  authenticator.script(Outcome::failure(-2));  // cancelled
  authenticator.script(Outcome::failure(-1));  // not recognised
  authenticator.script(Outcome::failure(-2));

  EXPECT_EQ(describe(release_vault_key(services)), "Cancelled");
  EXPECT_EQ(describe(release_vault_key(services)), "Failed");
  // Reaching the third failure answers LockedOut in place of that attempt's own error.
  EXPECT_EQ(describe(release_vault_key(services)), "LockedOut") << "the third failure answers the lock-out";
  EXPECT_EQ(failures.load(), 3);

  EXPECT_EQ(describe(release_vault_key(services)), "LockedOut");
  // Once locked out, the call refuses before prompting, so the number of prompts stays at 3.
  EXPECT_EQ(authenticator.prompts(), 3u) << "the fourth call refuses before any prompt";
  EXPECT_TRUE(read_biometrics_status(services).lockedOut);

  // Resets the count, which lifts the lock-out.
  record_password_unlock(fake_keychain, wall_clock, failures, 14);
  EXPECT_FALSE(read_biometrics_status(services).lockedOut);
  auto released = release_vault_key(services);
  ASSERT_EQ(describe(released), "ok");
  EXPECT_TRUE((*released)->equals(key));
}

// Only a prompt that the program itself ended (a lock: "application
// cancelled"), or kept from opening, is spared from the count; it answers
// Locked. Every failed attempt of the user's counts, whatever a lock did
// meanwhile.
TEST_F(BiometricUnlock, OnlyAPromptThatALockEndedOrKeptClosedIsNotCounted) {
  enable(test_key(11));
  // Each -9 outcome answers Locked and adds nothing to the count.
  for (int i = 0; i < 5; ++i) authenticator.script(Outcome::failure(-9));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(describe(release_vault_key(services)), "Locked");
  EXPECT_EQ(failures.load(), 0);

  bool locked_since = true;
  // With lock_came returning true, every call answers Locked without opening a prompt. The five
  // scripted outcomes are already used up.
  services.lock_came = [&locked_since] { return locked_since; };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(describe(release_vault_key(services)), "Locked");
  EXPECT_EQ(authenticator.prompts(), 5u) << "a prompt opened after the lock";
  EXPECT_EQ(failures.load(), 0);

  // The next three user failures reach LockedOut exactly on the third. That shows the ten Locked
  // answers left the count at 0.
  locked_since = false;
  authenticator.script(Outcome::failure(-1));
  authenticator.script(Outcome::failure(-2));
  authenticator.script(Outcome::failure(-1));
  EXPECT_EQ(describe(release_vault_key(services)), "Failed");
  EXPECT_EQ(describe(release_vault_key(services)), "Cancelled");
  EXPECT_EQ(describe(release_vault_key(services)), "LockedOut");
}

TEST_F(BiometricUnlock, AnUnavailableReaderAtThePromptCountsAsAFailure) {
  enable(test_key(9));
  // -7 at the unlock prompt answers Unavailable, and unlike Locked it is counted.
  authenticator.script(Outcome::failure(-7));
  EXPECT_EQ(describe(release_vault_key(services)), "Unavailable");
  EXPECT_EQ(failures.load(), 1);
}

TEST_F(BiometricUnlock, ASuccessResetsTheCountOfEarlierFailures) {
  enable(test_key(10));
  authenticator.script(Outcome::failure(-1));
  authenticator.script(Outcome::failure(-1));
  EXPECT_EQ(describe(release_vault_key(services)), "Failed");
  EXPECT_EQ(describe(release_vault_key(services)), "Failed");
  EXPECT_EQ(failures.load(), 2);
  EXPECT_EQ(describe(release_vault_key(services)), "ok");
  // A successful release sets the count back to 0, so failures must come in a row to lock out.
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(BiometricUnlock, AKeyItemOfAnyLengthButThirtyTwoIsACountedLoadFailure) {
  enable(test_key(11));
  // The count is reset for each size, so each case shows exactly one counted failure. The put
  // replaces the plain-store key with 0x42 bytes of the case's length.
  for (std::size_t size : {0u, 31u, 33u}) {
    SCOPED_TRACE(size);
    failures.reset();
    fake_keychain.put("vault-key", false, SecureBytes(size, 0x42), "Quillory Unlock Key");
    auto released = release_vault_key(services);
    ASSERT_EQ(describe(released), "LoadFailed");
    EXPECT_EQ(error_message(released.error()), "could not read the unlock key");
    EXPECT_EQ(failures.load(), 1);
  }
}

TEST_F(BiometricUnlock, KeyReadStatusesInTheLegacyMode) {
  // Interaction refused, auth failure and user cancel all answer Cancelled. Not found, not
  // available and parameter errors answer LoadFailed. Every one of them is counted.
  const std::pair<platform::KeychainStatus, const char*> cases[] = {
      {status::kInteractionNotAllowed, "Cancelled"},
      {status::kAuthFailed, "Cancelled"},  // also a locked keyring on Linux
      {status::kUserCanceled, "Cancelled"},
      {status::kItemNotFound, "LoadFailed"},
      {status::kNotAvailable, "LoadFailed"},
      {status::kParam, "LoadFailed"},
  };
  enable(test_key(12));
  for (const auto& [read_status, expected] : cases) {
    SCOPED_TRACE(read_status);
    failures.reset();
    // Fails only reads from the plain store, which is the one the legacy mode reads.
    keychain.fail_key_read = {{false, read_status}};
    EXPECT_EQ(describe(release_vault_key(services)), expected);
    EXPECT_EQ(failures.load(), 1);
  }
}

struct BiometryReadCase {
  const char* name;
  std::optional<platform::KeychainStatus> protected_read;  // nullopt: succeeds
  std::optional<platform::KeychainStatus> plain_read;
  // When true, the plain store holds plain_key, which differs from the protected key.
  bool plain_item;  // a key of its own in the login keychain
  const char* expected;
  bool plain_key_released;
};

// In biometry mode, a failed protected read falls back to the plain store. A cancel with a plain
// key present releases that key. With no plain key it answers LoadFailed. A locked login keychain
// answers Cancelled. Failures are counted even though no prompt of the program's own is shown.
TEST_F(BiometricUnlock, InTheBiometryModeAFailedProtectedReadIsDecidedByTheLoginKeychain) {
  const VaultKey protected_key = test_key(20);
  const VaultKey plain_key = test_key(40);
  const BiometryReadCase cases[] = {
      {"protected read succeeds", std::nullopt, std::nullopt, true, "ok", false},
      {"sheet cancelled, key in the login keychain", status::kUserCanceled, std::nullopt, true, "ok", true},
      {"sheet cancelled, nothing in the login keychain", status::kUserCanceled, std::nullopt, false,
       "LoadFailed", false},
      {"store refused, login keychain locked", status::kMissingEntitlement, status::kAuthFailed, true,
       "Cancelled", false},
      {"item gone from both", status::kItemNotFound, status::kItemNotFound, false, "LoadFailed", false},
  };
  for (const BiometryReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh counts and read rules, and enables again in biometry mode.
    failures.reset();
    keychain.fail_key_read.clear();
    enable(protected_key, /*biometry_mode=*/true);
    ASSERT_FALSE(is_legacy_store_mode(fake_keychain));
    if (c.plain_item) fake_keychain.put("vault-key", false, key_bytes(plain_key), "Quillory Unlock Key");
    if (c.protected_read) keychain.fail_key_read[true] = *c.protected_read;
    if (c.plain_read) keychain.fail_key_read[false] = *c.plain_read;
    const std::size_t prompts_before = authenticator.prompts();

    auto released = release_vault_key(services);
    ASSERT_EQ(describe(released), c.expected);
    EXPECT_EQ(authenticator.prompts(), prompts_before) << "the keychain itself asks in the biometry mode";
    if (released.ok()) {
      EXPECT_TRUE((*released)->equals(c.plain_key_released ? plain_key : protected_key));
      EXPECT_EQ(failures.load(), 0);
    } else {
      EXPECT_EQ(failures.load(), 1);
    }
  }
}

// --- enable_biometric_unlock ---

TEST_F(BiometricUnlock, EnablingPromptsThenStoresTheKeyTheTimeAndThePeriod) {
  const VaultKey key = test_key(50);
  // Two earlier failures, to show that enabling resets the count.
  failures.add_failure();
  failures.add_failure();
  wall_clock.set(kNow + 500);

  auto mode = enable_biometric_unlock(services, session_key(key), 30);
  ASSERT_EQ(describe(mode), "ok");
  EXPECT_EQ(*mode, StoreMode::LegacyLoginKeychain);
  EXPECT_EQ(authenticator.prompts(), 1u);
  EXPECT_EQ(failures.load(), 0);

  auto stored = fake_keychain.item("vault-key");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, key_bytes(key));
  EXPECT_EQ(stored->label, "Quillory Unlock Key");
  EXPECT_EQ(as_text(fake_keychain.item("store-mode")->data), "legacy");
  EXPECT_EQ(read_last_password_unlock(fake_keychain), kNow + 500);
  // The period 30 is stored as the two bytes 0x00 0x1E.
  EXPECT_EQ(fake_keychain.item("reauth-days")->data, big_endian(30, 2));
  EXPECT_EQ(fake_keychain.item("reauth-days")->label, "Quillory");
}

TEST_F(BiometricUnlock, EnablingChoosesTheBiometryModeWhereTheKeychainOffersIt) {
  fake_keychain.set_biometry_access_control(true);
  auto mode = enable_biometric_unlock(services, session_key(test_key(51)), 14);
  ASSERT_EQ(describe(mode), "ok");
  EXPECT_EQ(*mode, StoreMode::BiometryAccessControl);
  // The key sits in the data-protection store, which is the second argument, true.
  EXPECT_TRUE(fake_keychain.item("vault-key", true));
}

TEST_F(BiometricUnlock, EnablingWithoutAReaderShowsNoPromptAndStoresNothing) {
  // Without a reader, enabling answers before prompting and writes no item.
  authenticator.set_available(false);
  EXPECT_EQ(describe(enable_biometric_unlock(services, session_key(test_key(52)), 14)), "Unavailable");
  EXPECT_EQ(authenticator.prompts(), 0u);
  EXPECT_TRUE(fake_keychain.items().empty());
}

TEST_F(BiometricUnlock, AFailedEnablingPromptIsTheAnswerAndIsNotCounted) {
  // At enabling, -8 answers Unavailable. These answers are returned but not counted, so the single
  // failure added before stays at 1.
  const std::pair<int, const char*> cases[] = {{-2, "Cancelled"}, {-1, "Failed"}, {-8, "Unavailable"}};
  failures.add_failure();
  for (const auto& [code, expected] : cases) {
    authenticator.script(Outcome::failure(code));
    EXPECT_EQ(describe(enable_biometric_unlock(services, session_key(test_key(53)), 14)), expected);
  }
  EXPECT_EQ(failures.load(), 1);
  EXPECT_TRUE(fake_keychain.items().empty());
}

TEST_F(BiometricUnlock, AFailedKeyWriteIsAStoreFailureAndLeavesNoKeyBehind) {
  enable(test_key(54));  // an earlier key, which the new store deletes first
  // Makes an Add fail with kNotAvailable. The earlier key is already gone by then, so neither key
  // remains.
  fake_keychain.fail_call(FakeKeychain::Op::Add, 1, status::kNotAvailable);
  auto mode = enable_biometric_unlock(services, session_key(test_key(55)), 14);
  ASSERT_EQ(describe(mode), "StoreFailed");
  EXPECT_EQ(error_message(mode.error()), "could not store the unlock key");
  EXPECT_FALSE(fake_keychain.item("vault-key"));
  EXPECT_FALSE(biometric_unlock_enabled(fake_keychain));
}

// --- disable_biometric_unlock ---

TEST_F(BiometricUnlock, DisablingRemovesEveryItemFromEveryStoreAndResetsTheCount) {
  enable(test_key(60), /*biometry_mode=*/true);
  fake_keychain.put("vault-key", false, key_bytes(test_key(61)), "Quillory Unlock Key");
  failures.add_failure();
  disable_biometric_unlock(fake_keychain, failures);
  EXPECT_TRUE(fake_keychain.items().empty());
  EXPECT_EQ(failures.load(), 0);

  disable_biometric_unlock(fake_keychain, failures);  // nothing left: changes nothing
  EXPECT_TRUE(fake_keychain.items().empty());
}

// --- read_biometrics_status ---

TEST_F(BiometricUnlock, StatusWithNoItemsAtAll) {
  // With no items, fingerprint unlock is off and a password unlock is owed. The reader is reported
  // as available.
  const BiometricsStatus expected{.available = true,
                                  .enabled = false,
                                  .allowedAfterBoot = false,
                                  .reauthRequired = true,
                                  .lockedOut = false,
                                  .storeMode = std::nullopt};
  EXPECT_EQ(read_biometrics_status(services), expected);
  authenticator.set_available(false);
  EXPECT_FALSE(read_biometrics_status(services).available);
  // Reading the status never prompts, whether or not a reader is present.
  EXPECT_EQ(authenticator.prompts(), 0u);
}

TEST_F(BiometricUnlock, StatusFollowsTheItemsTheClocksAndTheCount) {
  enable(test_key(70));
  BiometricsStatus status = read_biometrics_status(services);
  EXPECT_TRUE(status.enabled);
  EXPECT_TRUE(status.allowedAfterBoot);
  EXPECT_FALSE(status.reauthRequired);
  EXPECT_EQ(status.storeMode, StoreMode::LegacyLoginKeychain);

  // At the period's end, reauth is required. A boot equal to the record's second fails
  // allowedAfterBoot.
  wall_clock.set(kNow + 14 * 86'400);
  boot_time.set(kNow);
  status = read_biometrics_status(services);
  EXPECT_TRUE(status.reauthRequired);
  EXPECT_FALSE(status.allowedAfterBoot);

  // An unreadable boot time also reads as not allowed.
  boot_time.set(std::nullopt);
  EXPECT_FALSE(read_biometrics_status(services).allowedAfterBoot);

  // Any store-mode content counts as enabled; only "biometry" is that mode.
  fake_keychain.put("store-mode", false, secure_bytes_from("Biometry"), "Quillory");
  EXPECT_EQ(read_biometrics_status(services).storeMode, StoreMode::LegacyLoginKeychain);
  fake_keychain.put("store-mode", false, secure_bytes_from("biometry"), "Quillory");
  EXPECT_EQ(read_biometrics_status(services).storeMode, StoreMode::BiometryAccessControl);
}

TEST(BiometricsStatusJson, MembersInTheirFixedOrder) {
  // A default status serializes as all false except reauthRequired, with storeMode null.
  EXPECT_EQ(biometrics_status_json({}),
            R"({"available":false,"enabled":false,"allowedAfterBoot":false,"reauthRequired":true,)"
            R"("lockedOut":false,"storeMode":null})");
  // Positional fields follow the struct's order: available, enabled, allowedAfterBoot,
  // reauthRequired, lockedOut, storeMode.
  EXPECT_EQ(biometrics_status_json({true, true, true, false, true, StoreMode::BiometryAccessControl}),
            R"({"available":true,"enabled":true,"allowedAfterBoot":true,"reauthRequired":false,)"
            R"("lockedOut":true,"storeMode":"biometryAccessControl"})");
  EXPECT_EQ(store_mode_json(StoreMode::LegacyLoginKeychain).dump(), R"("legacyLoginKeychain")");
}

TEST(BiometricErrorTable, TwoRefusalsShareACodeAndDifferInTheMessage) {
  // The two password refusals share one reply code. Callers tell them apart only by the message.
  EXPECT_EQ(error_code(BiometricError::RequiresPasswordAfterRestart),
            error_code(BiometricError::RequiresPassword));
  EXPECT_NE(error_message(BiometricError::RequiresPasswordAfterRestart),
            error_message(BiometricError::RequiresPassword));
  EXPECT_EQ(error_code(BiometricError::Locked), "locked");
  EXPECT_EQ(error_message(BiometricError::Locked), "vault is locked");
}

}  // namespace
}  // namespace quillory::biometrics
