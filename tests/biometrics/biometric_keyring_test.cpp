// Fingerprint unlock over the real desktop keyring (gnome-keyring on a
// private session bus, see tests/platform/linux/with_keyring.sh): the key
// goes in and comes out byte for byte, and turning fingerprint unlock off, or
// failing to store a new key, leaves no vault-key item behind. What is left
// is checked through libsecret directly, as any other client would see it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <string>
#include <vector>

#include "biometric_command_world.h"
#include "biometrics/biometric_unlock.h"
#include "biometrics/keychain_query.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_clocks.h"
#include "fakes/scripted_biometrics.h"
#include "platform/linux/keyring_locks.h"
#include "platform/linux/secret_service_keychain.h"

namespace quillory::biometrics {
namespace {

// The session's key as enabling asks for it once its prompt has succeeded.
SessionKeySource session_key(const VaultKey& key) {
  return [key]() -> Result<VaultKeyBox, BiometricError> { return VaultKeyBox(key); };
}

namespace status = platform::keychain_status;

// The accounts of every item of our service in the keyring, locked or not.
std::vector<std::string> stored_accounts() {
  return keyring_locks::accounts_of_service(keychain_service());
}

// The real keyring, with the next adds of "vault-key" refused as a test says.
class FailingKeyWrites final : public platform::Keychain {
 public:
  explicit FailingKeyWrites(platform::Keychain& inner) : inner_(inner) {}
  bool refuse_key_add = false;

  Result<SecureBytes, platform::KeychainStatus> copy_data(const platform::KeychainQuery& query) override {
    return inner_.copy_data(query);
  }
  platform::KeychainStatus add(const platform::KeychainQuery& query,
                               std::span<const std::uint8_t> data) override {
    if (refuse_key_add && query.account == account::kVaultKey) return status::kNotAvailable;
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
  platform::Keychain& inner_;
};

VaultKey key_with_nul_bytes(std::uint8_t seed) {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  key[0] = 0;
  key[17] = 0;
  key[31] = 0;
  return key;
}

class BiometricsOnTheKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    disable_biometric_unlock(real_keychain, failures);  // when the tests share one keyring
    ASSERT_TRUE(stored_accounts().empty());
  }

  fakes::FakeAwakeClock awake_clock;
  fakes::FakeWallClock wall_clock{1'700'000'000};
  fakes::FakeBootTime boot_time{1'699'000'000};
  platform::linux_backend::SecretServiceKeychain real_keychain;
  FailingKeyWrites keychain{real_keychain};
  fakes::ScriptedBiometrics authenticator{awake_clock};
  BiometricFailureCount failures;
  BiometricServices services{keychain, authenticator, awake_clock, wall_clock, boot_time, failures};
};

TEST_F(BiometricsOnTheKeyring, EnableUnlockAndDisableLeaveNoItemBehind) {
  const VaultKey key = key_with_nul_bytes(0x51);
  auto mode = enable_biometric_unlock(services, session_key(key), 30);
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(*mode, StoreMode::LegacyLoginKeychain) << "the keyring has no biometric access control";
  EXPECT_EQ(stored_accounts(),
            (std::vector<std::string>{"last-password-unlock", "reauth-days", "store-mode", "vault-key"}));

  auto released = release_vault_key(services);
  ASSERT_TRUE(released.ok()) << biometric_error_debug(released.error());
  EXPECT_TRUE((*released)->equals(key));

  disable_biometric_unlock(keychain, failures);
  EXPECT_TRUE(stored_accounts().empty());
  EXPECT_FALSE(biometric_unlock_enabled(keychain));
}

TEST_F(BiometricsOnTheKeyring, AFailedStoreLeavesNoKeyBehindNotEvenTheEarlierOne) {
  ASSERT_TRUE(enable_biometric_unlock(services, session_key(key_with_nul_bytes(0x10)), 14).ok());
  keychain.refuse_key_add = true;

  auto mode = enable_biometric_unlock(services, session_key(key_with_nul_bytes(0x20)), 14);
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error(), BiometricError::StoreFailed);
  EXPECT_EQ(stored_accounts(), (std::vector<std::string>{"last-password-unlock", "reauth-days"}))
      << "neither the old key nor a store mode is left";
  EXPECT_EQ(release_vault_key(services).error(), BiometricError::NotEnabled);
}

TEST(BiometricCommandsOnTheKeyring, TheCommandsRoundTripTheKeyAndDisablingLeavesNoItem) {
  platform::linux_backend::SecretServiceKeychain keyring;
  BiometricFailureCount cleared;
  disable_biometric_unlock(keyring, cleared);
  commands::testing::BiometricCommandWorld world(&keyring);
  const vault::Vault sample = vault::testing::generate_vault(2);
  (void)world.write_vault_file(sample);

  ASSERT_EQ(world.call("unlock", {{"masterPassword", commands::testing::kPassword}})["ok"], true);
  EXPECT_EQ(stored_accounts(), (std::vector<std::string>{"last-password-unlock", "reauth-days"}));
  ASSERT_EQ(world.call("enable_biometrics", {{"reauthDays", 7}}),
            commands::testing::value_envelope("legacyLoginKeychain"));
  ASSERT_EQ(world.call("lock")["ok"], true);
  const nlohmann::json unlocked = world.call("unlock_with_biometrics");
  ASSERT_EQ(unlocked["ok"], true) << unlocked.dump();
  EXPECT_EQ(unlocked["value"]["entries"].size(), 2u);

  EXPECT_EQ(world.call("disable_biometrics"), commands::testing::value_envelope(nullptr));
  EXPECT_TRUE(stored_accounts().empty());
}

TEST(BiometricCommandsOnTheKeyring, DisablingUnderALockedKeyringThatStaysLockedDoesNotClaimSuccess) {
  platform::linux_backend::SecretServiceKeychain keyring;
  commands::testing::BiometricCommandWorld world(&keyring);
  (void)world.write_vault_file(vault::testing::generate_vault(1));
  ASSERT_EQ(world.call("unlock", {{"masterPassword", commands::testing::kPassword}})["ok"], true);
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  quillory::keyring_locks::lock_default_keyring();

  // Reads never ask for the keyring's password: the items read as absent.
  EXPECT_EQ(world.call("biometrics_status")["value"]["enabled"], false);

  // This session has nobody to answer the keyring's request, so the keyring
  // stays locked: the items stay, and the reply says so.
  const nlohmann::json reply = world.call("disable_biometrics");
  EXPECT_EQ(reply["ok"], false) << reply.dump();
  EXPECT_EQ(stored_accounts(),
            (std::vector<std::string>{"last-password-unlock", "reauth-days", "store-mode", "vault-key"}));
}

}  // namespace
}  // namespace quillory::biometrics
