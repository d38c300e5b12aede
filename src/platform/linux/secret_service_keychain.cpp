#include "platform/linux/secret_service_keychain.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/app_identity.h"
#include "platform/linux/glib_handles.h"

namespace quillory::platform::linux_backend {
namespace {

namespace status = keychain_status;

using ServicePtr = GObjectPtr<SecretService>;
using ItemPtr = GObjectPtr<SecretItem>;
using CollectionPtr = GObjectPtr<SecretCollection>;
using Items = std::vector<ItemPtr>;

constexpr const char* kContentType = "application/octet-stream";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";

SecretSchema make_item_schema() {
  SecretSchema schema{};
  // Stored with every item as "xdg:schema" and matched by every search, so
  // items of other programs that happen to use the same attribute names are
  // never touched.
  schema.name = "app.quillory.desktop.Item";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

const SecretSchema kItemSchema = make_item_schema();

// The keyring's failures in the keychain's vocabulary. Anything that keeps us
// from reaching a working Secret Service (no bus, nobody owning the name, a
// broken or hung service) is "not available".
KeychainStatus status_for(const GError* error) {
  if (error == nullptr) return status::kNotAvailable;
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return status::kAuthFailed;
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return status::kItemNotFound;
      case SECRET_ERROR_ALREADY_EXISTS:
        return status::kDuplicateItem;
      default:
        return status::kNotAvailable;
    }
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) return status::kParam;
  return status::kNotAvailable;
}

// The Secret Service knows no protected store: refuse it the way a keychain
// refuses an item whose access group or access control it cannot grant.
bool asks_for_protected_store(const KeychainQuery& query) {
  return query.data_protection || query.access_group.has_value() || query.biometry_access_control;
}

Result<ServicePtr, KeychainStatus> open_service() {
  ErrorSlot error;
  // The shared proxy for the session bus, with a transfer session opened
  // (encrypted when the service offers it). Connecting never prompts.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
  if (service == nullptr) return err(status_for(error.get()));
  return ServicePtr(service);
}

GHashTablePtr item_attributes(const std::string& service, const std::string& account) {
  GHashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup(kServiceAttribute), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), g_strdup(kAccountAttribute), g_strdup(account.c_str()));
  return table;
}

bool label_matches(SecretItem* item, const std::optional<std::string>& label) {
  if (!label) return true;
  GCharPtr item_label(secret_item_get_label(item));
  return item_label && *label == item_label.get();
}

// Every item of our schema with the service and the account (and the label
// when one is asked for), locked or not. The search never unlocks anything
// and loads no secrets.
Result<Items, KeychainStatus> find_items(SecretService* service, const std::string& service_name,
                                         const std::string& account,
                                         const std::optional<std::string>& label) {
  GHashTablePtr attributes = item_attributes(service_name, account);
  ErrorSlot error;
  GList* found = secret_service_search_sync(service, &kItemSchema, attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, error.out());
  if (error) {
    g_list_free_full(found, g_object_unref);
    return err(status_for(error.get()));
  }
  Items items;
  for (GList* node = found; node != nullptr; node = node->next) {
    ItemPtr item(static_cast<SecretItem*>(node->data));
    if (label_matches(item.get(), label)) items.push_back(std::move(item));
  }
  g_list_free(found);
  return items;
}

// The items a query names, with the service they were found through:
// ItemNotFound when there are none.
struct QueryItems {
  ServicePtr service;
  Items items;
};

Result<QueryItems, KeychainStatus> find_query_items(const std::string& service_name,
                                                    const KeychainQuery& query) {
  auto service = open_service();
  if (!service) return err(service.error());
  auto items = find_items(service->get(), service_name, query.account, query.label);
  if (!items) return err(items.error());
  if (items->empty()) return err(status::kItemNotFound);
  return QueryItems{std::move(*service), std::move(*items)};
}

bool any_locked(const Items& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const ItemPtr& item) { return secret_item_get_locked(item.get()) != FALSE; });
}

// A secret value over a copy of `data` in guarded memory that libsodium
// zeroes when libsecret lets go of it.
SecretValue* make_value(std::span<const std::uint8_t> data) {
  void* buffer = sodium_malloc(std::max<std::size_t>(data.size(), 1));
  if (buffer == nullptr) throw std::bad_alloc();
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return secret_value_new_full(static_cast<gchar*>(buffer), static_cast<gssize>(data.size()), kContentType,
                               sodium_free);
}

struct SecretValueRelease {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueRelease>;

// The keyring that new items go into: the default collection, which must
// exist and be unlocked (creating or unlocking one would prompt).
Result<CollectionPtr, KeychainStatus> writable_collection(SecretService* service) {
  ErrorSlot error;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out());
  if (collection == nullptr) return err(error ? status_for(error.get()) : status::kNotAvailable);
  CollectionPtr owned(collection);
  if (secret_collection_get_locked(collection) != FALSE) return err(status::kAuthFailed);
  return owned;
}

const gchar* object_path(gpointer proxy) {
  return g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
}

}  // namespace

std::string default_keychain_service() {
  return std::string(kApplicationId) + ".session";
}

SecretServiceKeychain::SecretServiceKeychain(std::string service) : service_(std::move(service)) {
  // Secrets we hand to libsecret live in sodium_malloc'd memory.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

Result<SecureBytes, KeychainStatus> SecretServiceKeychain::copy_data(const KeychainQuery& query) {
  if (asks_for_protected_store(query)) return err(status::kMissingEntitlement);
  auto found = find_query_items(service_, query);
  if (!found) return err(found.error());
  const Items& items = found->items;

  auto readable = std::find_if(items.begin(), items.end(), [](const ItemPtr& item) {
    return secret_item_get_locked(item.get()) == FALSE;
  });
  // Only an unlock would reveal the data, and an unlock may prompt.
  if (readable == items.end()) return err(status::kAuthFailed);

  // Loading fails, rather than prompts, when the item got locked meanwhile.
  ErrorSlot error;
  if (secret_item_load_secret_sync(readable->get(), nullptr, error.out()) == FALSE) {
    return err(status_for(error.get()));
  }
  ValuePtr value(secret_item_get_secret(readable->get()));
  if (!value) return err(status::kAuthFailed);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  SecureBytes data(begin, begin + length);
  // The value was decoded for this read and belongs to an item object that
  // dies with this call: clear its copy before libsecret frees it.
  if (length != 0) sodium_memzero(const_cast<gchar*>(bytes), length);
  return data;
}

KeychainStatus SecretServiceKeychain::add(const KeychainQuery& query, std::span<const std::uint8_t> data) {
  if (asks_for_protected_store(query)) return status::kMissingEntitlement;
  std::lock_guard lock(write_mutex_);
  auto service = open_service();
  if (!service) return service.error();
  // The identity of an item is its service and account; the label is not.
  auto existing = find_items(service->get(), service_, query.account, std::nullopt);
  if (!existing) return existing.error();
  if (!existing->empty()) return status::kDuplicateItem;

  auto collection = writable_collection(service->get());
  if (!collection) return collection.error();
  GHashTablePtr attributes = item_attributes(service_, query.account);
  ValuePtr value(make_value(data));
  const std::string& label = query.label ? *query.label : query.account;
  ErrorSlot error;
  if (secret_service_store_sync(service->get(), &kItemSchema, attributes.get(),
                                object_path(collection->get()), label.c_str(), value.get(), nullptr,
                                error.out()) == FALSE) {
    return status_for(error.get());
  }
  return status::kSuccess;
}

KeychainStatus SecretServiceKeychain::update(const KeychainQuery& query, std::span<const std::uint8_t> data) {
  if (asks_for_protected_store(query)) return status::kMissingEntitlement;
  std::lock_guard lock(write_mutex_);
  auto found = find_query_items(service_, query);
  if (!found) return found.error();
  if (any_locked(found->items)) return status::kAuthFailed;
  for (const ItemPtr& item : found->items) {
    ValuePtr value(make_value(data));
    ErrorSlot error;
    if (secret_item_set_secret_sync(item.get(), value.get(), nullptr, error.out()) == FALSE) {
      return status_for(error.get());
    }
  }
  return status::kSuccess;
}

KeychainStatus SecretServiceKeychain::unlock_for_change(const KeychainQuery& query) {
  if (asks_for_protected_store(query)) return status::kMissingEntitlement;
  auto found = find_query_items(service_, query);
  if (!found) return found.error() == status::kItemNotFound ? status::kSuccess : found.error();

  // The keyrings that hold locked items: an item's object path lies under
  // its collection's.
  std::vector<std::string> paths;
  for (const ItemPtr& item : found->items) {
    if (secret_item_get_locked(item.get()) == FALSE) continue;
    std::string path = object_path(item.get());
    path.erase(std::min(path.size(), path.rfind('/')));
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  if (paths.empty()) return status::kSuccess;

  // The keyrings themselves, listed by a connection of their own: the shared
  // one would keep every item of a loaded keyring with the state it had
  // when loaded, and this thread runs no main loop to bring it up to date,
  // so later searches would still see the items locked.
  ErrorSlot opening;
  ServicePtr lister(static_cast<SecretService*>(secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, opening.out())));
  if (!lister) return status_for(opening.get());
  GList* all = secret_service_get_collections(lister.get());
  GList* objects = nullptr;
  for (GList* node = all; node != nullptr; node = node->next) {
    const std::string path = object_path(node->data);
    if (std::find(paths.begin(), paths.end(), path) != paths.end())
      objects = g_list_append(objects, node->data);
  }
  const auto wanted = static_cast<gint>(g_list_length(objects));
  if (wanted != static_cast<gint>(paths.size())) {
    g_list_free(objects);
    g_list_free_full(all, g_object_unref);
    return status::kNotAvailable;
  }
  // Shows the keyring's own request for its password and waits for the
  // user's answer: the user asked for this change.
  ErrorSlot error;
  GList* unlocked = nullptr;
  const gint count = secret_service_unlock_sync(lister.get(), objects, nullptr, &unlocked, error.out());
  g_list_free(objects);
  g_list_free_full(all, g_object_unref);
  g_list_free_full(unlocked, g_object_unref);
  if (error) return status_for(error.get());
  if (count < wanted) return status::kUserCanceled;
  return status::kSuccess;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
  if (asks_for_protected_store(query)) return status::kMissingEntitlement;
  std::lock_guard lock(write_mutex_);
  auto found = find_query_items(service_, query);
  if (!found) return found.error();
  KeychainStatus result = status::kSuccess;
  for (const ItemPtr& item : found->items) {
    // Deleting from a locked keyring could prompt: leave such items alone.
    if (secret_item_get_locked(item.get()) != FALSE) {
      result = status::kAuthFailed;
      continue;
    }
    ErrorSlot error;
    if (secret_item_delete_sync(item.get(), nullptr, error.out()) == FALSE) result = status_for(error.get());
  }
  return result;
}

}  // namespace quillory::platform::linux_backend
