// The rule every new master password must meet, and the cost of every key
// derived from one.
//
// A master password is used exactly as typed: no trimming, no other test than
// its length, counted in Unicode scalar values (a character outside the Basic
// Multilingual Plane counts once; bytes and grapheme clusters do not matter).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "vault/kdf_params.h"

namespace quillory::commands {

inline constexpr std::size_t kMinMasterPasswordChars = 12;

// The number of scalar values in UTF-8 text: every byte that does not
// continue a sequence starts one.
[[nodiscard]] constexpr std::size_t scalar_value_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

[[nodiscard]] constexpr bool master_password_long_enough(std::string_view password) noexcept {
  return scalar_value_count(password) >= kMinMasterPasswordChars;
}

// The cost for a new master password on a vault file derived with `file`:
// each member the larger of the file's and the new-vault cost, so a change
// of password never weakens the file.
[[nodiscard]] constexpr vault::KdfParams strengthened_params(const vault::KdfParams& file) noexcept {
  return {std::max(file.memoryKiB, vault::kNewVaultParams.memoryKiB),
          std::max(file.iterations, vault::kNewVaultParams.iterations),
          std::max(file.parallelism, vault::kNewVaultParams.parallelism)};
}

}  // namespace quillory::commands
