#include "vault/utf8_names.h"

#include <utf8proc.h>

namespace quillory::vault {

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t code_point = 0;
    // utf8proc_iterate refuses overlong forms, surrogates and values above
    // U+10FFFF, and reads no further than `left` bytes.
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &code_point);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace quillory::vault
