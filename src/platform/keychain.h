// Keychain: generic-password items under the application's one service.
//
// Statuses keep the numeric vocabulary of the keychain services (0 success,
// the negative codes below for failures), so the item logic is written once
// and every backend maps its own failures onto these values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::platform {

using KeychainStatus = std::int32_t;

namespace keychain_status {
inline constexpr KeychainStatus kSuccess = 0;
inline constexpr KeychainStatus kUnimplemented = -4;
inline constexpr KeychainStatus kParam = -50;
inline constexpr KeychainStatus kUserCanceled = -128;
inline constexpr KeychainStatus kNotAvailable = -25291;
inline constexpr KeychainStatus kAuthFailed = -25293;
inline constexpr KeychainStatus kDuplicateItem = -25299;
inline constexpr KeychainStatus kItemNotFound = -25300;
inline constexpr KeychainStatus kInteractionNotAllowed = -25308;
inline constexpr KeychainStatus kMissingEntitlement = -34018;
}  // namespace keychain_status

// One item query. The service is the backend's own; everything else that
// identifies or describes an item is here. Fields left at their defaults are
// not part of the query.
struct KeychainQuery {
  std::string account;
  bool not_synchronizable = false;  // the plain and protected shapes
  bool data_protection = false;     // the protected shape
  std::optional<std::string> access_group;
  std::optional<std::string> label;
  bool biometry_access_control = false;  // item readable only after biometric authentication
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's data, or a non-zero status (kItemNotFound when there is none).
  [[nodiscard]] virtual Result<SecureBytes, KeychainStatus> copy_data(const KeychainQuery& query) = 0;
  // Creates the item; kDuplicateItem when one with the same identity exists.
  [[nodiscard]] virtual KeychainStatus add(const KeychainQuery& query,
                                           std::span<const std::uint8_t> data) = 0;
  // Replaces the data of the items matching `query`.
  [[nodiscard]] virtual KeychainStatus update(const KeychainQuery& query,
                                              std::span<const std::uint8_t> data) = 0;
  // Removes the items matching `query`.
  [[nodiscard]] virtual KeychainStatus remove(const KeychainQuery& query) = 0;
  // Unlocks whatever keeps the items matching `query` from being changed
  // (the keyring that holds them), which may ask the user for its password.
  // Only for a change the user asked for: no read ever calls it. kSuccess
  // when none of them is locked afterwards (also when none matches);
  // kUserCanceled when the user dismissed the request.
  [[nodiscard]] virtual KeychainStatus unlock_for_change(const KeychainQuery& query) = 0;
  // Whether an access control demanding biometric authentication can be made
  // for a protected item on this machine.
  [[nodiscard]] virtual bool can_create_biometry_access_control() = 0;
};

}  // namespace quillory::platform
