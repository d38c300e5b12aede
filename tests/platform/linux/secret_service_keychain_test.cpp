// SecretServiceKeychain against a real gnome-keyring (see with_keyring.sh):
// under ctest every test starts with a fresh, unlocked login keyring; run as
// one program, each test first clears the items it could meet. Some checks look
// at the keyring directly through libsecret, to see what another Secret
// Service client would see.
#include "platform/linux/secret_service_keychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "platform/linux/keyring_locks.h"

namespace quillory::platform::linux_backend {
namespace {

namespace status = keychain_status;
using quillory::keyring_locks::lock_default_keyring;

// The service under which the default-constructed keychain files its items, as raw_items and
// clear_service find them by it.
constexpr const char* kService = "app.quillory.desktop.session";

// A 32-byte key with NUL bytes at the start, in the middle and at the end.
std::vector<std::uint8_t> key_with_nul_bytes() {
  // Fills bytes from 0xA0 upward (key[1] is 0xA1, key[30] is 0xBE), then zeroes three places, so a
  // store that treated the data as a C string would lose everything after key[0].
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  key[0] = 0;
  key[13] = 0;
  key[31] = 0;
  return key;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Copies SecureBytes into an ordinary vector so that EXPECT_EQ can compare it with the expected
// bytes and print both on failure.
std::vector<std::uint8_t> plain(const SecureBytes& data) {
  return {data.begin(), data.end()};
}

// The shape the keychain accepts: account, not_synchronizable set and an optional label, which add
// stores as the item's label and update treats as part of the match.
KeychainQuery plain_query(std::string account, std::optional<std::string> label = std::nullopt) {
  KeychainQuery query;
  query.account = std::move(account);
  query.not_synchronizable = true;
  query.label = std::move(label);
  return query;
}

// Adds data protection and an access group to the plain shape; every call with this shape is
// expected to answer kMissingEntitlement.
KeychainQuery protected_query(std::string account) {
  KeychainQuery query = plain_query(std::move(account));
  query.data_protection = true;
  query.access_group = "QUILLORY01.app.quillory.desktop";
  return query;
}

// What any Secret Service client finds for the service and account,
// regardless of schema, locked or not.
struct RawItem {
  std::string label;
  std::string schema;
  bool locked;
};

// Checks with EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing
// function and compile only where it returns void.
std::vector<RawItem> raw_items(const std::string& account, const char* service = kService) {
  // The table has no destroy functions, so it only borrows the literal keys and account's buffer,
  // which outlives it.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GError* error = nullptr;
  // SECRET_SERVICE_NONE opens no session and loads no collections, which is enough to search and
  // read labels without fetching any secret.
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_NE(secrets, nullptr);
  // A null schema matches items of any schema, and SECRET_SEARCH_ALL without SECRET_SEARCH_UNLOCK
  // returns every match, locked ones included, without asking for an unlock.
  GList* found = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  std::vector<RawItem> items;
  for (GList* node = found; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    gchar* label = secret_item_get_label(item);
    gchar* schema = secret_item_get_schema_name(item);
    items.push_back({label ? label : "", schema ? schema : "", secret_item_get_locked(item) != FALSE});
    g_free(label);
    g_free(schema);
  }
  // Frees the list and drops each item's reference, then the table and the service, in reverse of
  // their creation.
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(secrets);
  return items;
}

// Deletes every item of `service`, so that each test starts empty when the
// tests share one keyring (the whole program in one run).
void clear_service(const char* service) {
  // A void function, so ASSERT may end it early when no service is reachable; a failed search
  // leaves the list null and the loop deletes nothing.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(secrets, nullptr);
  GList* found = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  for (GList* node = found; node != nullptr; node = node->next) {
    // Each deletion is checked, so an item that cannot be removed fails the test here instead of
    // leaking into the next one.
    EXPECT_TRUE(secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, nullptr));
  }
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(secrets);
}

// Stands in for the keyring's system prompter: owns its bus name and counts
// every call that reaches it. Any call means the keyring tried to put a
// password prompt on the screen.
class PrompterStandIn {
 public:
  PrompterStandIn() {
    GError* error = nullptr;
    // A connection of its own rather than the shared session bus, so the filter sees only traffic
    // of this connection and closing it in the destructor gives the name back.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_NE(address, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(bus_, nullptr);
    // The filter is installed before the name is requested, so no call that arrives once the name
    // is owned can go uncounted.
    g_dbus_connection_add_filter(bus_, count_calls, this, nullptr);
    // RequestName answers 1 when this connection became the primary owner; with queueing refused,
    // any other answer means another process holds the name and its prompts would not be counted.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    EXPECT_NE(reply, nullptr);
    guint32 result = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &result);
    EXPECT_EQ(result, 1u) << "the prompter's name is taken";
    if (reply != nullptr) g_variant_unref(reply);
  }
  PrompterStandIn(const PrompterStandIn&) = delete;
  PrompterStandIn& operator=(const PrompterStandIn&) = delete;
  ~PrompterStandIn() {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  int calls() const { return calls_.load(); }

 private:
  // GDBus runs message filters on its worker thread, not the test's, hence the atomic counter;
  // only incoming method calls count, not replies or signals.
  static GDBusMessage* count_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                   gpointer self) {
    if (incoming != FALSE && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      ++static_cast<PrompterStandIn*>(self)->calls_;
    }
    // Returning the message unchanged lets GDBus go on handling it; the filter only observes.
    return message;
  }

  GDBusConnection* bus_ = nullptr;
  std::atomic<int> calls_{0};
};

// A second service, cleared in SetUp alongside kService, to show that the keychain's searches stay
// within its own service.
constexpr const char* kOtherService = "org.example.elsewhere";

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  // When all tests share one keyring in one run, both services are emptied before each test; under
  // ctest the keyring is fresh and this finds nothing.
  void SetUp() override {
    clear_service(kService);
    clear_service(kOtherService);
  }
  // Runs before the members are destroyed, so the prompter still holds its count; any call at all
  // means some operation in the test tried to prompt.
  void TearDown() override { EXPECT_EQ(prompter_.calls(), 0) << "the keyring was asked to prompt"; }

  // Declared before keychain_, so the name is owned before the keychain is built and released only
  // after the keychain is gone.
  PrompterStandIn prompter_;
  SecretServiceKeychain keychain_;
};

// The schema name shows the item was stored under the keychain's own schema, and locked false
// shows the keyring is still unlocked after the round trip.
TEST_F(SecretServiceKeychainTest, AKeyWithNulBytesRoundTripsIntoALabelledItemOfTheService) {
  const auto key = key_with_nul_bytes();
  ASSERT_EQ(keychain_.add(plain_query("vault-key", "Quillory Unlock Key"), key), status::kSuccess);

  auto read = keychain_.copy_data(plain_query("vault-key"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(plain(*read), key);

  const auto items = raw_items("vault-key");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Quillory Unlock Key");
  EXPECT_EQ(items[0].schema, "app.quillory.desktop.Item");
  EXPECT_FALSE(items[0].locked);
}

// An empty payload is stored and read back as a present item with zero bytes, not as a missing
// one.
TEST_F(SecretServiceKeychainTest, EmptyDataRoundTripsAsZeroBytes) {
  ASSERT_EQ(keychain_.add(plain_query("store-mode", "Quillory"), {}), status::kSuccess);
  auto read = keychain_.copy_data(plain_query("store-mode"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->empty());
}

TEST_F(SecretServiceKeychainTest, AddingAnExistingItemIsADuplicateAndKeepsTheFirstData) {
  ASSERT_EQ(keychain_.add(plain_query("store-mode", "Quillory"), bytes_of("legacy")), status::kSuccess);
  // The label is no part of an item's identity: another label is still the same item.
  EXPECT_EQ(keychain_.add(plain_query("store-mode", "Other"), bytes_of("biometry")), status::kDuplicateItem);
  // A query with no label at all matches the same item and is refused too.
  EXPECT_EQ(keychain_.add(plain_query("store-mode"), bytes_of("biometry")), status::kDuplicateItem);

  auto read = keychain_.copy_data(plain_query("store-mode"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(plain(*read), bytes_of("legacy"));
  // Exactly one item exists, so neither refused add wrote a second one beside the first.
  EXPECT_EQ(raw_items("store-mode").size(), 1u);
}

TEST_F(SecretServiceKeychainTest, UpdateReplacesTheDataOfTheMatchingItemOnly) {
  ASSERT_EQ(keychain_.add(plain_query("reauth-days", "Quillory"), std::vector<std::uint8_t>{0, 14}),
            status::kSuccess);
  ASSERT_EQ(keychain_.add(plain_query("store-mode", "Quillory"), bytes_of("legacy")), status::kSuccess);

  // The label matches the one given at add, so the update applies; store-mode must keep its data,
  // showing the match did not widen to every item of the service.
  EXPECT_EQ(keychain_.update(plain_query("reauth-days", "Quillory"), std::vector<std::uint8_t>{0, 90}),
            status::kSuccess);

  auto days = keychain_.copy_data(plain_query("reauth-days"));
  ASSERT_TRUE(days.ok());
  EXPECT_EQ(plain(*days), (std::vector<std::uint8_t>{0, 90}));
  auto mode = keychain_.copy_data(plain_query("store-mode"));
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(plain(*mode), bytes_of("legacy"));
  EXPECT_EQ(raw_items("reauth-days").size(), 1u);
}

TEST_F(SecretServiceKeychainTest, UpdateFindsNothingForAMissingItemOrAnotherLabel) {
  EXPECT_EQ(keychain_.update(plain_query("reauth-days"), std::vector<std::uint8_t>{0, 1}),
            status::kItemNotFound);

  ASSERT_EQ(keychain_.add(plain_query("reauth-days", "Quillory"), std::vector<std::uint8_t>{0, 14}),
            status::kSuccess);
  // A label in the query is part of the match.
  EXPECT_EQ(keychain_.update(plain_query("reauth-days", "Someone else"), std::vector<std::uint8_t>{0, 1}),
            status::kItemNotFound);
  auto days = keychain_.copy_data(plain_query("reauth-days"));
  ASSERT_TRUE(days.ok());
  EXPECT_EQ(plain(*days), (std::vector<std::uint8_t>{0, 14}));
}

TEST_F(SecretServiceKeychainTest, RemoveDeletesTheItemAndThenFindsNothing) {
  ASSERT_EQ(keychain_.add(plain_query("last-password-unlock", "Quillory"), std::vector<std::uint8_t>(8, 1)),
            status::kSuccess);
  EXPECT_EQ(keychain_.remove(plain_query("last-password-unlock")), status::kSuccess);

  auto read = keychain_.copy_data(plain_query("last-password-unlock"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), status::kItemNotFound);
  EXPECT_TRUE(raw_items("last-password-unlock").empty());
  // A second removal answers kItemNotFound rather than success.
  EXPECT_EQ(keychain_.remove(plain_query("last-password-unlock")), status::kItemNotFound);
}

TEST_F(SecretServiceKeychainTest, ReadingAMissingItemIsNotFound) {
  auto read = keychain_.copy_data(plain_query("vault-key"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), status::kItemNotFound);
}

// Both protected shapes, with or without biometry access control, are refused, and raw_items then
// finds nothing written to the keyring.
TEST_F(SecretServiceKeychainTest, TheProtectedStoreIsRefusedAndNothingIsWrittenForIt) {
  EXPECT_FALSE(keychain_.can_create_biometry_access_control());
  KeychainQuery with_access_control = protected_query("vault-key");
  with_access_control.biometry_access_control = true;
  with_access_control.label = "Quillory Unlock Key";
  const auto key = key_with_nul_bytes();

  EXPECT_EQ(keychain_.add(with_access_control, key), status::kMissingEntitlement);
  EXPECT_EQ(keychain_.add(protected_query("vault-key"), key), status::kMissingEntitlement);
  EXPECT_TRUE(raw_items("vault-key").empty());

  // With the key in the plain store, protected reads, updates and deletes still refuse,
  // and only the plain store decides.
  ASSERT_EQ(keychain_.add(plain_query("vault-key", "Quillory Unlock Key"), key), status::kSuccess);
  auto protected_read = keychain_.copy_data(protected_query("vault-key"));
  ASSERT_FALSE(protected_read.ok());
  EXPECT_EQ(protected_read.error(), status::kMissingEntitlement);
  EXPECT_EQ(keychain_.update(protected_query("vault-key"), std::vector<std::uint8_t>(32, 7)),
            status::kMissingEntitlement);
  EXPECT_EQ(keychain_.remove(protected_query("vault-key")), status::kMissingEntitlement);
  auto plain_read = keychain_.copy_data(plain_query("vault-key"));
  ASSERT_TRUE(plain_read.ok());
  EXPECT_EQ(plain(*plain_read), key);
}

TEST_F(SecretServiceKeychainTest, DeletingThroughEveryQueryShapeLeavesNoItemBehind) {
  ASSERT_EQ(keychain_.add(plain_query("vault-key", "Quillory Unlock Key"), key_with_nul_bytes()),
            status::kSuccess);
  KeychainQuery base;
  base.account = "vault-key";
  // Protected, plain, then the bare query: the deletion order of the item logic.
  EXPECT_EQ(keychain_.remove(protected_query("vault-key")), status::kMissingEntitlement);
  EXPECT_EQ(keychain_.remove(plain_query("vault-key")), status::kSuccess);
  // The bare query has no not_synchronizable flag and no label; once the plain item is gone it
  // finds nothing, so the whole sequence ends with no item under any shape.
  EXPECT_EQ(keychain_.remove(base), status::kItemNotFound);
  EXPECT_TRUE(raw_items("vault-key").empty());
}

TEST_F(SecretServiceKeychainTest, ItemsOfAnotherServiceAreNeitherSeenNorTouched) {
  // A keychain for kOtherService, whose item keychain_ must neither read nor delete even though
  // the account is the same.
  SecretServiceKeychain other(kOtherService);
  ASSERT_EQ(other.add(plain_query("vault-key", "Elsewhere"), bytes_of("theirs")), status::kSuccess);

  auto read = keychain_.copy_data(plain_query("vault-key"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), status::kItemNotFound);
  ASSERT_EQ(keychain_.add(plain_query("vault-key", "Quillory Unlock Key"), key_with_nul_bytes()),
            status::kSuccess);
  EXPECT_EQ(keychain_.remove(plain_query("vault-key")), status::kSuccess);

  auto theirs = other.copy_data(plain_query("vault-key"));
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(plain(*theirs), bytes_of("theirs"));
}

// Leaves the keyring locked (unlocking it again would take a prompt), so it
// comes last.
TEST_F(SecretServiceKeychainTest, ALockedKeyringAnswersAuthFailedWithoutPrompting) {
  ASSERT_EQ(keychain_.add(plain_query("vault-key", "Quillory Unlock Key"), key_with_nul_bytes()),
            status::kSuccess);
  // From here the keyring could only be unlocked through a prompt, so each call must answer
  // kAuthFailed while the prompter's count, checked in TearDown, stays zero.
  lock_default_keyring();

  auto read = keychain_.copy_data(plain_query("vault-key"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), status::kAuthFailed);
  EXPECT_EQ(keychain_.update(plain_query("vault-key"), std::vector<std::uint8_t>(32, 7)),
            status::kAuthFailed);
  // An add for an account not yet stored is refused as well; raw_items below shows it wrote
  // nothing.
  EXPECT_EQ(keychain_.add(plain_query("store-mode", "Quillory"), bytes_of("legacy")), status::kAuthFailed);
  EXPECT_EQ(keychain_.remove(plain_query("vault-key")), status::kAuthFailed);

  // Nothing was unlocked on the way, and the item is still there.
  const auto items = raw_items("vault-key");
  // raw_items asks for no unlock, so this check cannot itself unlock the item it inspects.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].locked);
  EXPECT_TRUE(raw_items("store-mode").empty());
}

}  // namespace
}  // namespace quillory::platform::linux_backend
