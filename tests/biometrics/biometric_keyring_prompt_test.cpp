// Turning fingerprint unlock off while the keyring is locked, against
// gnome-keyring whose own password request appears on a display of the
// test's own (with_keyring.sh --prompter): the command asks the keyring to
// unlock, the request is answered as a user would, and the items go.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "biometric_command_world.h"
#include "fakes/poll.h"
#include "platform/linux/keyring_locks.h"
#include "platform/linux/secret_service_keychain.h"

namespace quillory::biometrics {
namespace {

using namespace std::chrono_literals;
using quillory::keyring_locks::default_keyring_locked;
using quillory::keyring_locks::lock_default_keyring;

// Answers the keyring's request with its password once the request's window
// is up. True when it answered within the limit.
bool answer_keyring_request() {
  return fakes::poll_until(
      [] {
        return std::system(
                   "w=$(xdotool search --name 'Unlock Login Keyring' 2>/dev/null | tail -n 1) && "
                   "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && sleep 0.5 && "
                   "xdotool type --delay 20 pass && xdotool key Return") == 0;
      },
      60s);
}

TEST(DisablingOnALockedKeyring, AsksTheKeyringToUnlockThenRemovesEveryItem) {
  platform::linux_backend::SecretServiceKeychain keyring;
  commands::testing::BiometricCommandWorld world(&keyring);
  (void)world.write_vault_file(vault::testing::generate_vault(1));
  ASSERT_EQ(world.call("unlock", {{"masterPassword", commands::testing::kPassword}})["ok"], true);
  ASSERT_EQ(world.call("enable_biometrics")["ok"], true);
  lock_default_keyring();

  auto answered = std::async(std::launch::async, [] { return answer_keyring_request(); });
  EXPECT_EQ(world.call("disable_biometrics"), commands::testing::value_envelope(nullptr));
  EXPECT_TRUE(answered.get()) << "the keyring's password request never appeared";
  EXPECT_FALSE(default_keyring_locked());
  const nlohmann::json status = world.call("biometrics_status");
  EXPECT_EQ(status["value"]["enabled"], false);
  EXPECT_EQ(status["value"]["storeMode"], nullptr);
  // Nothing of ours is left, locked or not.
  EXPECT_EQ(quillory::keyring_locks::accounts_of_service(platform::linux_backend::default_keychain_service()),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace quillory::biometrics
