/*
 * Tests the keychain items behind fingerprint unlock against FakeKeychain, a fake that records
 * every call and can fail, hold or hook chosen calls. store_vault_key is checked for where the key
 * and its store-mode marker go: the protected store with a biometry access control, or the login
 * keychain. It is also checked for what each failing add leaves behind. record_password_unlock,
 * write_reauth_days and the readers are checked for their big-endian encodings, clamping, defaults
 * and read failures. BiometricFailureCount is checked for its counting, including under concurrent
 * threads.
 */
#include "biometrics/keychain_items.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "biometrics/keychain_query.h"
#include "fakes/fake_clocks.h"
#include "fakes/fake_keychain.h"

namespace quillory::biometrics {
namespace {

using fakes::FakeKeychain;
using Op = FakeKeychain::Op;
namespace status = platform::keychain_status;

SecureBytes bytes(std::initializer_list<std::uint8_t> list) {
  return SecureBytes(list);
}
SecureBytes text(std::string_view s) {
  return secure_bytes_from(s);
}

// Fills the key with seed, seed+1, seed+2 and so on, wrapping at 256; test_key(1) begins 1, 2, 3.
// Different seeds therefore give keys that compare unequal.
VaultKey test_key(std::uint8_t seed) {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

bool holds_key(const FakeKeychain::Item& item, const VaultKey& key) {
  // Only an item of exactly 32 bytes can match; holds_key assumes that is the key's size.
  return item.data.size() == 32 && std::equal(item.data.begin(), item.data.end(), key.data());
}

// --- store_vault_key ---

TEST(StoreVaultKey, BiometryModePutsTheKeyInTheProtectedStoreBehindAnAccessControl) {
  FakeKeychain keychain;
  // With a biometry access control available, store_vault_key takes the protected path.
  keychain.set_biometry_access_control(true);
  // put's second argument picks the protected store (true) or the login keychain (false), the same
  // flag the item() lookups below use.
  keychain.put("vault-key", false, SecureBytes(32, 9));  // an older legacy key
  const VaultKey key = test_key(1);

  auto mode = store_vault_key(keychain, key);
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(*mode, StoreMode::BiometryAccessControl);
  EXPECT_EQ(store_mode_name(*mode), "biometryAccessControl");

  auto stored = keychain.item("vault-key", true);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(holds_key(*stored, key));
  EXPECT_TRUE(stored->biometry_access_control);
  EXPECT_EQ(stored->access_group, "QUILLORY01.app.quillory.desktop");
  EXPECT_EQ(stored->label, "Quillory Unlock Key");
  EXPECT_TRUE(stored->not_synchronizable);
  // Storing in the protected store also removes the legacy copy, so the key exists in one place
  // only.
  EXPECT_FALSE(keychain.item("vault-key", false)) << "the old legacy key is gone";

  // Even in biometry mode the marker goes to the login keychain, and it holds the exact word
  // biometry.
  auto store_mode = keychain.item("store-mode", false);
  ASSERT_TRUE(store_mode);
  EXPECT_EQ(as_text(store_mode->data), "biometry");
  EXPECT_EQ(store_mode->label, "Quillory");
  EXPECT_FALSE(keychain.item("store-mode", true));

  EXPECT_FALSE(is_legacy_store_mode(keychain));
  EXPECT_TRUE(biometric_unlock_enabled(keychain));
}

TEST(StoreVaultKey, WithoutAnAccessControlTheKeyGoesToTheLoginKeychain) {
  FakeKeychain keychain;
  keychain.set_biometry_access_control(false);
  // A protected key left from an earlier biometry-mode store, with the same label and access group
  // that path writes.
  keychain.put("vault-key", true, SecureBytes(32, 9), "Quillory Unlock Key",
               keychain_access_group());  // an older protected key
  const VaultKey key = test_key(2);

  auto mode = store_vault_key(keychain, key);
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(*mode, StoreMode::LegacyLoginKeychain);
  EXPECT_EQ(store_mode_name(*mode), "legacyLoginKeychain");

  auto stored = keychain.item("vault-key", false);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(holds_key(*stored, key));
  EXPECT_FALSE(stored->biometry_access_control);
  EXPECT_FALSE(stored->access_group);
  EXPECT_EQ(stored->label, "Quillory Unlock Key");
  // Storing in the login keychain likewise removes the protected copy.
  EXPECT_FALSE(keychain.item("vault-key", true)) << "the old protected key is gone";
  EXPECT_EQ(as_text(keychain.item("store-mode")->data), "legacy");
  // Every add made on this path has data protection off, so the legacy mode never writes to the
  // protected store.
  for (const auto& call : keychain.calls()) {
    if (call.op == Op::Add) {
      EXPECT_FALSE(call.query.data_protection);
    }
  }
  EXPECT_TRUE(is_legacy_store_mode(keychain));
  EXPECT_TRUE(biometric_unlock_enabled(keychain));
}

TEST(StoreVaultKey, FallsBackToTheLoginKeychainWhenTheProtectedWriteFails) {
  // refuse_store makes the protected store reject writes with a missing-entitlement status.
  // injected fails the first add instead. Both cases must end in the login keychain.
  struct Case {
    const char* name;
    bool refuse_store;
    platform::KeychainStatus injected;
  };
  for (const Case& c :
       {Case{"access group not granted", true, 0}, Case{"add fails", false, status::kParam}}) {
    SCOPED_TRACE(c.name);
    FakeKeychain keychain;
    keychain.set_biometry_access_control(true);
    if (c.refuse_store) keychain.refuse_data_protection(status::kMissingEntitlement);
    if (c.injected != 0) keychain.fail_call(Op::Add, 1, c.injected);
    const VaultKey key = test_key(3);

    auto mode = store_vault_key(keychain, key);
    ASSERT_TRUE(mode.ok());
    EXPECT_EQ(*mode, StoreMode::LegacyLoginKeychain);
    EXPECT_FALSE(keychain.item("vault-key", true));
    ASSERT_TRUE(keychain.item("vault-key", false));
    EXPECT_TRUE(holds_key(*keychain.item("vault-key", false), key));
    EXPECT_EQ(as_text(keychain.item("store-mode")->data), "legacy");
  }
}

TEST(StoreVaultKey, AFailedBiometryStoreModeWriteLeavesTheProtectedKeyAndReadsAsDisabled) {
  FakeKeychain keychain;
  keychain.set_biometry_access_control(true);
  // Add 1 writes the protected key and add 2 writes the marker. The marker's failure is returned
  // and the key stays in place, but with no marker, fingerprint unlock reads as disabled.
  keychain.fail_call(Op::Add, 2, status::kNotAvailable);  // the store-mode write
  auto mode = store_vault_key(keychain, test_key(4));
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error(), status::kNotAvailable);
  EXPECT_TRUE(keychain.item("vault-key", true));
  EXPECT_FALSE(keychain.item("store-mode"));
  EXPECT_FALSE(biometric_unlock_enabled(keychain));
}

TEST(StoreVaultKey, AFailedLegacyKeyWriteWritesNoStoreMode) {
  FakeKeychain keychain;
  keychain.put("store-mode", false, text("legacy"));
  // In legacy mode the first add is the key itself. The old marker was deleted before it, so a
  // failed add leaves the keychain empty.
  keychain.fail_call(Op::Add, 1, status::kNotAvailable);
  auto mode = store_vault_key(keychain, test_key(5));
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error(), status::kNotAvailable);
  EXPECT_TRUE(keychain.items().empty()) << "the old store mode was deleted first, and nothing new written";
  EXPECT_FALSE(biometric_unlock_enabled(keychain));
}

TEST(StoreVaultKey, AFailedLegacyStoreModeWriteIsAStoreFailure) {
  FakeKeychain keychain;
  // Here the key write succeeds and the second add, the legacy marker, fails. That error is still
  // returned as the store's result.
  keychain.fail_call(Op::Add, 2, status::kAuthFailed);
  auto mode = store_vault_key(keychain, test_key(6));
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error(), status::kAuthFailed);
  EXPECT_TRUE(keychain.item("vault-key", false));
  EXPECT_FALSE(keychain.item("store-mode"));
}

TEST(StoreVaultKey, AKeyThatReappearedMeanwhileIsOverwritten) {
  FakeKeychain keychain;
  const VaultKey key = test_key(7);
  // Another writer puts a key back between this store's delete and its add.
  bool reinserted = false;
  // The hook fires on the first add for vault-key and puts a foreign key into that slot just
  // before the add. store_vault_key must still return success and leave its own key stored.
  keychain.set_hook([&](Op op, const platform::KeychainQuery& query) {
    if (op == Op::Add && query.account == "vault-key" && !reinserted) {
      reinserted = true;
      keychain.put("vault-key", false, SecureBytes(32, 0xEE), "Quillory Unlock Key");
    }
  });
  auto mode = store_vault_key(keychain, key);
  ASSERT_TRUE(mode.ok());
  EXPECT_TRUE(holds_key(*keychain.item("vault-key", false), key));
}

// --- record_password_unlock and its items ---

TEST(RecordPasswordUnlock, WritesTheTimeAndThePeriodBigEndianAndResetsTheCount) {
  FakeKeychain keychain;
  // Seconds 0x0000'0001'2345'6789 with 999,999,999 nanoseconds. Only the seconds are stored, as
  // eight big-endian bytes.
  fakes::FakeWallClock clock(0x0000'0001'2345'6789, 999'999'999);  // the fraction is dropped
  BiometricFailureCount failures;
  (void)failures.add_failure();
  (void)failures.add_failure();

  // 300 is 0x012C and is stored as the two bytes 0x01, 0x2C. Reading it back clamps it to 90.
  record_password_unlock(keychain, clock, failures, 300);  // stored unclamped

  auto last = keychain.item("last-password-unlock");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, bytes({0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89}));
  EXPECT_EQ(last->label, "Quillory");
  EXPECT_TRUE(last->not_synchronizable);
  auto days = keychain.item("reauth-days");
  ASSERT_TRUE(days);
  EXPECT_EQ(days->data, bytes({0x01, 0x2C}));
  EXPECT_EQ(days->label, "Quillory");
  // Recording a password unlock clears the two failures added above.
  EXPECT_EQ(failures.load(), 0);

  EXPECT_EQ(read_last_password_unlock(keychain), 0x0000'0001'2345'6789);
  EXPECT_EQ(read_reauth_days(keychain), 90);
}

TEST(RecordPasswordUnlock, AClockBefore1970StoresZero) {
  FakeKeychain keychain;
  // One day before the epoch: a negative time is stored as eight zero bytes and read back as 0.
  fakes::FakeWallClock clock(-86'400);
  BiometricFailureCount failures;
  record_password_unlock(keychain, clock, failures, 14);
  EXPECT_EQ(keychain.item("last-password-unlock")->data, SecureBytes(8, 0));
  EXPECT_EQ(read_last_password_unlock(keychain), 0);
}

TEST(RecordPasswordUnlock, ZeroDaysIsStoredAsZeroAndReadAsOne) {
  FakeKeychain keychain;
  fakes::FakeWallClock clock;
  BiometricFailureCount failures;
  // 0 is written as is; only the reader raises it to the lower bound of 1.
  record_password_unlock(keychain, clock, failures, 0);
  EXPECT_EQ(keychain.item("reauth-days")->data, bytes({0, 0}));
  EXPECT_EQ(read_reauth_days(keychain), 1);
}

TEST(RecordPasswordUnlock, ReplacesOldItemsAndIgnoresWriteFailures) {
  FakeKeychain keychain;
  keychain.put("last-password-unlock", false, SecureBytes(8, 0xFF), "old label");
  keychain.put("reauth-days", false, bytes({0, 30}), "old label");
  fakes::FakeWallClock clock(1'700'000'000);
  BiometricFailureCount failures;
  (void)failures.add_failure();
  // Add 1 writes the time and add 2 writes the reauth days. Both old items were deleted first, so
  // the days item ends up missing.
  keychain.fail_call(Op::Add, 2, status::kNotAvailable);  // the reauth-days write

  record_password_unlock(keychain, clock, failures, 45);

  EXPECT_EQ(read_last_password_unlock(keychain), 1'700'000'000);
  EXPECT_EQ(keychain.item("last-password-unlock")->label, "Quillory");
  EXPECT_FALSE(keychain.item("reauth-days")) << "deleted, and the new write failed";
  // With no reauth-days item, the reader falls back to its default of 14.
  EXPECT_EQ(read_reauth_days(keychain), 14);
  EXPECT_EQ(failures.load(), 0) << "the count is reset even when a write fails";
}

TEST(WriteReauthDays, DeletesThenWritesWithThePlainQueryAndLabel) {
  FakeKeychain keychain;
  keychain.put("reauth-days", false, bytes({0, 30}));
  write_reauth_days(keychain, 45);
  const auto calls = keychain.calls();
  // Three removes come before the single add. The status of the second remove, made with the plain
  // query, shows that it is the one that finds the login-keychain item.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, Op::Remove);
  EXPECT_EQ(calls[1].op, Op::Remove);
  EXPECT_EQ(calls[1].status, status::kSuccess) << "the plain-query remove finds the login item";
  EXPECT_EQ(calls[2].op, Op::Remove);
  EXPECT_EQ(calls[3].op, Op::Add);
  // The add is not synchronizable, has no data protection and carries the label Quillory, the same
  // attributes record_password_unlock's items carry.
  EXPECT_TRUE(calls[3].query.not_synchronizable);
  EXPECT_FALSE(calls[3].query.data_protection);
  EXPECT_EQ(calls[3].query.label, "Quillory");
  EXPECT_EQ(keychain.item("reauth-days")->data, bytes({0, 45}));
}

// --- readers ---

TEST(ReadReauthDays, ClampsToOneToNinetyAndDefaultsToFourteen) {
  struct Case {
    const char* name;
    std::optional<SecureBytes> data;
    std::uint16_t expected;
  };
  // Only an item of exactly two bytes counts; it is read big-endian and clamped to 1..90. Bytes
  // 1,0 are 256 and clamp to 90. Any other length, an empty item or a missing item gives 14.
  const Case cases[] = {
      {"0", bytes({0, 0}), 1},
      {"1", bytes({0, 1}), 1},
      {"45 (big-endian)", bytes({0x00, 0x2D}), 45},
      {"89", bytes({0, 89}), 89},
      {"90", bytes({0, 90}), 90},
      {"91", bytes({0, 91}), 90},
      {"256", bytes({1, 0}), 90},
      {"65535", bytes({0xFF, 0xFF}), 90},
      {"1 byte", bytes({30}), 14},
      {"3 bytes", bytes({0, 0, 30}), 14},
      {"empty", SecureBytes{}, 14},
      {"missing", std::nullopt, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeychain keychain;
    if (c.data) keychain.put("reauth-days", false, *c.data);
    EXPECT_EQ(read_reauth_days(keychain), c.expected);
  }
}

TEST(ReadReauthDays, AFailedReadGivesFourteen) {
  FakeKeychain keychain;
  keychain.put("reauth-days", false, bytes({0, 30}));
  // Only the first copy call fails. The first read falls back to 14, and the second read reaches
  // the item and gives 30.
  keychain.fail_call(Op::Copy, 1, status::kInteractionNotAllowed);
  EXPECT_EQ(read_reauth_days(keychain), 14);
  EXPECT_EQ(read_reauth_days(keychain), 30);
}

TEST(ReadReauthDays, OnlyTheLoginKeychainCounts) {
  FakeKeychain keychain;
  // An item with the same account in the protected store is ignored by the reader.
  keychain.put("reauth-days", true, bytes({0, 30}));
  EXPECT_EQ(read_reauth_days(keychain), 14);
}

TEST(StoreModeReading, OnlyTheExactWordBiometryIsTheBiometryMode) {
  struct Case {
    const char* name;
    std::optional<SecureBytes> data;
    bool legacy;
    bool enabled;
  };
  // The match is byte-exact, so a different case, a trailing newline or a shorter prefix all read
  // as legacy. Any present item, even an empty one, counts as enabled; only a missing item
  // disables.
  const Case cases[] = {
      {"biometry", text("biometry"), false, true}, {"legacy", text("legacy"), true, true},
      {"Biometry", text("Biometry"), true, true},  {"biometry and a newline", text("biometry\n"), true, true},
      {"biometr", text("biometr"), true, true},    {"empty", SecureBytes{}, true, true},
      {"missing", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeychain keychain;
    if (c.data) keychain.put("store-mode", false, *c.data);
    EXPECT_EQ(is_legacy_store_mode(keychain), c.legacy);
    EXPECT_EQ(biometric_unlock_enabled(keychain), c.enabled);
  }
}

TEST(StoreModeReading, AFailedReadIsLegacyAndDisabled) {
  FakeKeychain keychain;
  keychain.put("store-mode", false, text("biometry"));
  // The first two copy calls fail, so the legacy check answers legacy and the enabled check
  // answers disabled. The third read succeeds and sees biometry.
  keychain.fail_call(Op::Copy, 1, status::kAuthFailed);
  keychain.fail_call(Op::Copy, 2, status::kAuthFailed);
  EXPECT_TRUE(is_legacy_store_mode(keychain));
  EXPECT_FALSE(biometric_unlock_enabled(keychain));
  EXPECT_FALSE(is_legacy_store_mode(keychain));
}

TEST(ReadLastPasswordUnlock, CountsOnlyEightBytes) {
  struct Case {
    const char* name;
    std::optional<SecureBytes> data;
    std::optional<std::int64_t> expected;
  };
  // Exactly eight bytes are read as a big-endian signed 64-bit value: 0x6553F100 comes from the
  // last four bytes, and all 0xFF reads as -1. Any other length gives no value.
  const Case cases[] = {
      {"8 bytes", bytes({0, 0, 0, 0, 0x65, 0x53, 0xF1, 0x00}), 0x6553F100},
      {"8 bytes, all ones (signed)", SecureBytes(8, 0xFF), -1},
      {"7 bytes", SecureBytes(7, 0x01), std::nullopt},
      {"9 bytes", SecureBytes(9, 0x01), std::nullopt},
      {"empty", SecureBytes{}, std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeychain keychain;
    if (c.data) keychain.put("last-password-unlock", false, *c.data);
    EXPECT_EQ(read_last_password_unlock(keychain), c.expected);
  }
}

TEST(KeychainItems, AllAccountsInTheirDeletionOrder) {
  // The order of kAllAccounts is checked, because the name says it is the order in which the
  // accounts are deleted.
  EXPECT_EQ(kAllAccounts[0], "vault-key");
  EXPECT_EQ(kAllAccounts[1], "store-mode");
  EXPECT_EQ(kAllAccounts[2], "last-password-unlock");
  EXPECT_EQ(kAllAccounts[3], "reauth-days");
}

// --- the failure count ---

TEST(BiometricFailureCount, CountsFromZeroAndAnswersThePreviousValue) {
  BiometricFailureCount failures;
  EXPECT_EQ(failures.load(), 0);
  // add_failure returns the count from before its own increment, so three calls answer 0, 1 and 2
  // and leave 3.
  EXPECT_EQ(failures.add_failure(), 0);
  EXPECT_EQ(failures.add_failure(), 1);
  EXPECT_EQ(failures.add_failure(), 2);
  EXPECT_EQ(failures.load(), 3);
  failures.reset();
  EXPECT_EQ(failures.load(), 0);
}

TEST(BiometricFailureCount, ConcurrentFailuresAreAllCounted) {
  BiometricFailureCount failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) (void)failures.add_failure();
    });
  }
  for (auto& t : threads) t.join();
  // Four threads times 50 failures each makes 200; a lost update would show as a lower count.
  EXPECT_EQ(failures.load(), 200);
}

// --- the fake's hold, used by the commands' concurrency tests ---

TEST(FakeKeychainHold, HoldsACallUntilReleased) {
  FakeKeychain keychain;
  // hold makes the next add wait inside the fake until release. wait_until_held confirms the
  // writer is parked there, so the missing-item check runs while the write is still in progress.
  keychain.hold(Op::Add);
  std::thread writer([&] { write_reauth_days(keychain, 30); });
  ASSERT_TRUE(keychain.wait_until_held());
  EXPECT_FALSE(keychain.item("reauth-days"));
  keychain.release();
  writer.join();
  EXPECT_EQ(read_reauth_days(keychain), 30);
}

}  // namespace
}  // namespace quillory::biometrics
