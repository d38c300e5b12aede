// Strict UTF-8 test for file names: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequences.
#pragma once

#include <string_view>

namespace quillory::vault {

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace quillory::vault
