// SecretServiceKeychain: the keychain's generic-password items kept in the
// desktop keyring over the Secret Service (libsecret).
//
// Every item carries two attributes, "service" (fixed per instance: the
// application identifier followed by ".session") and "account", and binary
// data of any length (NUL bytes included). A label given in a query names a
// new item on add (without one the item is labelled with its account) and
// must match the item's label for the other operations.
//
// Contract, in the keychain's status vocabulary:
// - No call but unlock_for_change ever raises an unlock prompt. That one asks
//   the Secret Service to unlock the keyrings (collections) holding the
//   query's locked items, which shows the keyring's own password request. An
//   item in a locked keyring answers
//   kAuthFailed for reads, updates and deletes (the callers count that as an
//   authentication failure); writing into a locked keyring answers
//   kAuthFailed as well instead of asking for the keyring password.
// - No Secret Service on the session bus (or no bus at all, or no keyring to
//   keep new items in): kNotAvailable.
// - The Secret Service has no biometric access control: any query for the
//   protected store (data protection, access group, biometry access control)
//   answers kMissingEntitlement, as a store that refuses the protected item
//   does, so the key is kept in the plain store.
// - add answers kDuplicateItem when an item with the same service and account
//   exists (the Secret Service itself would replace it silently); update and
//   remove answer kItemNotFound when nothing matches.
//
// Calls are synchronous D-Bus round trips: run them on worker threads, never
// on the main loop. Secret bytes pass through our side only in wiping memory.
#pragma once

#include <mutex>
#include <string>

#include "platform/keychain.h"

namespace quillory::platform::linux_backend {

// The service attribute of the application's items.
[[nodiscard]] std::string default_keychain_service();

class SecretServiceKeychain final : public Keychain {
 public:
  explicit SecretServiceKeychain(std::string service = default_keychain_service());

  [[nodiscard]] Result<SecureBytes, KeychainStatus> copy_data(const KeychainQuery& query) override;
  [[nodiscard]] KeychainStatus add(const KeychainQuery& query, std::span<const std::uint8_t> data) override;
  [[nodiscard]] KeychainStatus update(const KeychainQuery& query,
                                      std::span<const std::uint8_t> data) override;
  [[nodiscard]] KeychainStatus remove(const KeychainQuery& query) override;
  [[nodiscard]] KeychainStatus unlock_for_change(const KeychainQuery& query) override;
  [[nodiscard]] bool can_create_biometry_access_control() override { return false; }

 private:
  std::string service_;
  // Makes add's look-then-store one step for this process's callers.
  std::mutex write_mutex_;
};

}  // namespace quillory::platform::linux_backend
