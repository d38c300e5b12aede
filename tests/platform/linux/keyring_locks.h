// Locking the keyring that new items go into and looking at its items, as
// another Secret Service client (the desktop locking the session) would,
// for the tests that run against gnome-keyring.
#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillory::keyring_locks {

// Locks it through the Secret Service's own Lock call.
inline void lock_default_keyring() {
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(secrets, nullptr);
  SecretCollection* keyring = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(keyring, nullptr);
  GList* objects = g_list_append(nullptr, keyring);
  ASSERT_EQ(secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error), 1);
  ASSERT_NE(secret_collection_get_locked(keyring), FALSE);
  g_list_free(objects);
  g_object_unref(keyring);
  g_object_unref(secrets);
}

// The accounts of every item of `service`, locked or not, in order.
inline std::vector<std::string> accounts_of_service(const std::string& service) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_NE(secrets, nullptr);
  std::vector<std::string> accounts;
  if (secrets != nullptr) {
    GList* found =
        secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    for (GList* node = found; node != nullptr; node = node->next) {
      GHashTable* item_attributes = secret_item_get_attributes(static_cast<SecretItem*>(node->data));
      const auto* account = static_cast<const char*>(g_hash_table_lookup(item_attributes, "account"));
      accounts.emplace_back(account != nullptr ? account : "");
      g_hash_table_unref(item_attributes);
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(secrets);
  }
  g_hash_table_unref(attributes);
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

inline bool default_keyring_locked() {
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (secrets == nullptr) return false;
  SecretCollection* keyring = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, nullptr, &error);
  const bool locked = keyring != nullptr && secret_collection_get_locked(keyring) != FALSE;
  if (keyring != nullptr) g_object_unref(keyring);
  g_object_unref(secrets);
  return locked;
}

}  // namespace quillory::keyring_locks
