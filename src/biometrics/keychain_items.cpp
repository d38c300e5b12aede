/*
 * Stores the vault key, falling back from the protected store to the login keychain, and encodes
 * and decodes the time and period items as big-endian bytes. Each writer calls
 * delete_keychain_item and then write_keychain_item, so every write starts with no item present.
 * Each reader calls read_keychain_item and turns a missing or wrongly sized item into nullopt, a
 * default, or the legacy answer.
 */
#include "biometrics/keychain_items.h"

#include <span>

#include "biometrics/keychain_query.h"

namespace quillory::biometrics {

using platform::KeychainStatus;
namespace status = platform::keychain_status;

namespace {

// Views the characters as bytes without copying, so the bytes live only as long as the text's
// storage; the mode constants it is given are static.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

KeychainStatus write_store_mode(platform::Keychain& keychain, std::string_view mode) {
  // The store-mode item always uses the plain query, so it stays in the login keychain whichever
  // mode it names.
  delete_keychain_item(keychain, account::kStoreMode);
  return write_keychain_item(keychain, bytes_of(mode),
                             set_item_label(plain_query(account::kStoreMode), kItemLabel));
}

}  // namespace

Result<StoreMode, KeychainStatus> store_vault_key(platform::Keychain& keychain, const VaultKey& key) {
  // Both items go before anything is written, so an early failure leaves no store-mode item, and
  // unlock reads as off rather than naming an old key.
  delete_keychain_item(keychain, account::kVaultKey);
  delete_keychain_item(keychain, account::kStoreMode);

  if (keychain.can_create_biometry_access_control()) {
    platform::KeychainQuery query = protected_query(account::kVaultKey);
    query.biometry_access_control = true;
    query = set_item_label(std::move(query), kVaultKeyLabel);
    // A refused protected write drops its status and falls through to the login keychain below.
    if (write_keychain_item(keychain, key.span(), std::move(query)) == status::kSuccess) {
      // The mode is written only after the key, so unlock never reads as enabled before a key
      // exists.
      const KeychainStatus mode = write_store_mode(keychain, kBiometryModeData);
      if (mode != status::kSuccess) return err(mode);
      return StoreMode::BiometryAccessControl;
    }
    // The protected store refused the key (no access group, no biometric
    // access control on this machine): fall back to the login keychain.
  }

  const KeychainStatus written = write_keychain_item(
      keychain, key.span(), set_item_label(plain_query(account::kVaultKey), kVaultKeyLabel));
  if (written != status::kSuccess) return err(written);
  const KeychainStatus mode = write_store_mode(keychain, kLegacyModeData);
  if (mode != status::kSuccess) return err(mode);
  return StoreMode::LegacyLoginKeychain;
}

std::int64_t unix_seconds_or_zero(const platform::WallClock& clock) {
  const std::int64_t seconds = clock.now().seconds;
  // Clamping keeps the value non-negative, so the unsigned cast in the writer keeps its meaning.
  return seconds < 0 ? 0 : seconds;
}

void write_last_password_unlock(platform::Keychain& keychain, const platform::WallClock& clock) {
  const auto seconds = static_cast<std::uint64_t>(unix_seconds_or_zero(clock));
  std::array<std::uint8_t, 8> data{};
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Byte i takes bits 8*(7-i) and up, most significant first; 258 seconds gives 00 00 00 00 00
    // 00 01 02.
    data[i] = static_cast<std::uint8_t>(seconds >> (8 * (data.size() - 1 - i)));
  }
  delete_keychain_item(keychain, account::kLastPasswordUnlock);
  (void)write_keychain_item(keychain, data,
                            set_item_label(plain_query(account::kLastPasswordUnlock), kItemLabel));
}

void write_reauth_days(platform::Keychain& keychain, std::uint16_t days) {
  // The period is stored unclamped; 300 days gives the bytes 01 2C.
  const std::array<std::uint8_t, 2> data = {static_cast<std::uint8_t>(days >> 8),
                                            static_cast<std::uint8_t>(days)};
  delete_keychain_item(keychain, account::kReauthDays);
  (void)write_keychain_item(keychain, data, set_item_label(plain_query(account::kReauthDays), kItemLabel));
}

void record_password_unlock(platform::Keychain& keychain, const platform::WallClock& clock,
                            BiometricFailureCount& failures, std::uint16_t days) {
  write_last_password_unlock(keychain, clock);
  write_reauth_days(keychain, days);
  // The failure count is reset even when either write failed, since writes report nothing back.
  failures.reset();
}

std::optional<std::int64_t> read_last_password_unlock(platform::Keychain& keychain) {
  auto data = read_keychain_item(keychain, plain_query(account::kLastPasswordUnlock));
  if (!data || data->size() != 8) return std::nullopt;
  std::uint64_t value = 0;
  // This folds the bytes most significant first, the inverse of write_last_password_unlock.
  for (std::uint8_t b : *data) value = (value << 8) | b;
  return static_cast<std::int64_t>(value);
}

std::uint16_t read_reauth_days(platform::Keychain& keychain) {
  auto data = read_keychain_item(keychain, plain_query(account::kReauthDays));
  if (!data || data->size() != 2) return kDefaultReauthDays;
  // The bytes 01 2C read as 300 and return 90, while 00 00 reads as 0 and returns 1.
  const auto days = static_cast<std::uint16_t>(((*data)[0] << 8) | (*data)[1]);
  if (days < kMinReauthDays) return kMinReauthDays;
  if (days > kMaxReauthDays) return kMaxReauthDays;
  return days;
}

bool is_legacy_store_mode(platform::Keychain& keychain) {
  auto data = read_keychain_item(keychain, plain_query(account::kStoreMode));
  // An unreadable item counts as legacy, so a key is never assumed to sit behind the access
  // control.
  if (!data) return true;
  return as_text(*data) != kBiometryModeData;
}

bool biometric_unlock_enabled(platform::Keychain& keychain) {
  // Only whether the read succeeds matters; the item's contents are ignored here.
  return read_keychain_item(keychain, plain_query(account::kStoreMode)).ok();
}

}  // namespace quillory::biometrics
