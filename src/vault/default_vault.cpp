// new_uuid_v4 and default_vault.
#include "vault/default_vault.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "vault/vault_error.h"

namespace quillory::vault {

// Fills 16 bytes from `random`, forces the version and variant bits, and writes them as 36
// lowercase characters in 8-4-4-4-12 hex groups; nullopt when the fill fails.
std::optional<Text> new_uuid_v4(platform::RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (!random.fill(bytes)) return std::nullopt;
  // E.g. 0xA7 becomes 0x47, so the text's 15th character is always 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so the 20th character is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  Text text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

namespace {

// No vault can be made without identifiers; this is not a failure that
// normal operation produces, so the program stops.
[[noreturn]] void stop_without_randomness() {
  // Uses %.*s with the view's size, since a string_view need not end in a null.
  std::fprintf(stderr, "quillory: cannot create the default vault: %.*s\n",
               static_cast<int>(error_message(VaultError::Randomness).size()),
               error_message(VaultError::Randomness).data());
  std::abort();
}

}  // namespace

// Two identifiers are drawn before anything is built; if either draw fails, the program aborts
// instead of returning a vault.
Vault default_vault(platform::RandomSource& random) {
  std::optional<Text> home_id = new_uuid_v4(random);
  if (!home_id) stop_without_randomness();
  std::optional<Text> work_id = new_uuid_v4(random);
  if (!work_id) stop_without_randomness();

  Vault vault;
  vault.schemaVersion = 2;
  vault.categories.push_back({std::move(*home_id), "Home", std::nullopt, 0});
  vault.categories.push_back({std::move(*work_id), "Work", std::nullopt, 1});
  vault.settings.autoLockMinutes = 5;
  return vault;
}

}  // namespace quillory::vault
