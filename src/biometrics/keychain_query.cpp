/*
 * Builds keychain queries by passing one KeychainQuery value through small setters, and wraps the
 * keychain's copy, add, update and remove calls. plain_query and protected_query stack these
 * setters, so a protected query carries every plain attribute plus the data-protection flag and
 * the access group.
 */
#include "biometrics/keychain_query.h"

#include <utility>

#include "platform/app_identity.h"

namespace quillory::biometrics {

using platform::KeychainQuery;
using platform::KeychainStatus;

std::string keychain_service() {
  std::string service(platform::kApplicationId);
  service += ".session";
  return service;
}

// With team T and application A, the result is "T.A".
std::string keychain_access_group() {
  std::string group(platform::kTeamId);
  group += '.';
  group += platform::kApplicationId;
  return group;
}

KeychainQuery keychain_query(std::string_view account) {
  KeychainQuery query;
  query.account = std::string(account);
  return query;
}

KeychainQuery set_not_synchronizable(KeychainQuery query) {
  query.not_synchronizable = true;
  return query;
}

KeychainQuery use_data_protection_keychain(KeychainQuery query) {
  query.data_protection = true;
  return query;
}

KeychainQuery add_access_group(KeychainQuery query) {
  query.access_group = keychain_access_group();
  return query;
}

KeychainQuery set_item_label(KeychainQuery query, std::string_view label) {
  query.label = std::string(label);
  return query;
}

KeychainQuery plain_query(std::string_view account) {
  return set_not_synchronizable(keychain_query(account));
}

KeychainQuery protected_query(std::string_view account) {
  // Each setter touches only its own field, so the order of the calls changes nothing in the
  // result.
  return add_access_group(use_data_protection_keychain(plain_query(account)));
}

Result<SecureBytes, KeychainStatus> read_keychain_item(platform::Keychain& keychain, KeychainQuery query) {
  return keychain.copy_data(query);
}

KeychainStatus write_keychain_item(platform::Keychain& keychain, std::span<const std::uint8_t> data,
                                   KeychainQuery query) {
  const KeychainStatus added = keychain.add(query, data);
  // Any status other than a duplicate, success or failure, is returned unchanged with no update
  // tried.
  if (added != platform::keychain_status::kDuplicateItem) return added;
  // The item reappeared since its writer deleted it (another command wrote it
  // meanwhile): the last writer's data wins.
  return keychain.update(query, data);
}

// The three statuses are dropped, so a delete never stops its caller, and writers can always call
// it first.
void delete_keychain_item(platform::Keychain& keychain, std::string_view account) {
  (void)keychain.remove(protected_query(account));
  (void)keychain.remove(plain_query(account));
  (void)keychain.remove(keychain_query(account));
}

}  // namespace quillory::biometrics
