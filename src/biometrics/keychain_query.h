// Keychain queries and the three primitive item operations.
//
// Every item is a generic password under the application's one service,
// told apart by its account. Queries come in three shapes, always built in
// the same order: the base query (the account alone), the plain query (base,
// never synchronised: the login keychain) and the protected query (plain, in
// the data-protection keychain, in the team's access group). Reads and
// writes use the plain or the protected query; only the last of a delete's
// three calls uses the bare base query.
//
// Statuses keep the keychain services' numbers (platform/keychain.h): reads
// hand theirs to the caller, writes return theirs, deletes ignore theirs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::biometrics {

// The application identifier followed by ".session"; the backend stores
// every item under it.
[[nodiscard]] std::string keychain_service();
// The team identifier, a dot and the application identifier: the only
// group the protected key item may live in.
[[nodiscard]] std::string keychain_access_group();

// Builders: each takes a query and gives it back with one more attribute.
[[nodiscard]] platform::KeychainQuery keychain_query(std::string_view account);
[[nodiscard]] platform::KeychainQuery set_not_synchronizable(platform::KeychainQuery query);
[[nodiscard]] platform::KeychainQuery use_data_protection_keychain(platform::KeychainQuery query);
[[nodiscard]] platform::KeychainQuery add_access_group(platform::KeychainQuery query);
[[nodiscard]] platform::KeychainQuery set_item_label(platform::KeychainQuery query, std::string_view label);

[[nodiscard]] platform::KeychainQuery plain_query(std::string_view account);
[[nodiscard]] platform::KeychainQuery protected_query(std::string_view account);

// The item's bytes, or the non-zero status of the read.
[[nodiscard]] Result<SecureBytes, platform::KeychainStatus> read_keychain_item(platform::Keychain& keychain,
                                                                               platform::KeychainQuery query);

// Adds the item; when one with the same identity exists already, replaces
// its data instead, matching with the same query (label and access control
// included). The status of the add, or of the update after a duplicate.
[[nodiscard]] platform::KeychainStatus write_keychain_item(platform::Keychain& keychain,
                                                           std::span<const std::uint8_t> data,
                                                           platform::KeychainQuery query);

// Removes the account's item from wherever it is: with the protected, the
// plain and the base query, in that order. A missing item is no error.
void delete_keychain_item(platform::Keychain& keychain, std::string_view account);

}  // namespace quillory::biometrics
