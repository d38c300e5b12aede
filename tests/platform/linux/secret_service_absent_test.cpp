// SecretServiceKeychain on a session bus where nothing provides the Secret
// Service and nothing can be started for it (see with_bare_bus.sh).
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/secret_service_keychain.h"

namespace quillory::platform::linux_backend {
namespace {

namespace status = keychain_status;

TEST(SecretServiceKeychainWithoutService, EveryOperationAnswersNotAvailable) {
  SecretServiceKeychain keychain;
  KeychainQuery query;
  query.account = "vault-key";
  query.not_synchronizable = true;
  query.label = "Quillory Unlock Key";
  const std::vector<std::uint8_t> key(32, 1);

  auto read = keychain.copy_data(query);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), status::kNotAvailable);
  EXPECT_EQ(keychain.add(query, key), status::kNotAvailable);
  EXPECT_EQ(keychain.update(query, key), status::kNotAvailable);
  EXPECT_EQ(keychain.remove(query), status::kNotAvailable);
  EXPECT_FALSE(keychain.can_create_biometry_access_control());
}

}  // namespace
}  // namespace quillory::platform::linux_backend
