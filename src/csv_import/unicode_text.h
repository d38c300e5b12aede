// Text helpers for the import: UTF-8 validation, trimming of Unicode white
// space, and cutting to a number of characters.
//
// "Characters" are Unicode scalar values, never bytes or UTF-16 units. Every
// function accepts any bytes without undefined behaviour; on bytes that are
// not UTF-8 the results are still bounded by the input but carry no meaning,
// which is why the import validates the whole file before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillory::csv_import {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The White_Space property of the Unicode Character Database.
[[nodiscard]] bool is_unicode_white_space(char32_t c) noexcept;

// `text` without Unicode white space at either end.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// The first `limit` characters of `text` (all of it when shorter).
[[nodiscard]] std::string_view truncate_chars(std::string_view text, std::size_t limit) noexcept;

// `text` without its first character. Apply only to a text that begins with
// U+FEFF (the bytes EF BB BF): the byte-order mark some exporters write.
[[nodiscard]] std::string_view strip_bom(std::string_view text) noexcept;

[[nodiscard]] bool starts_with_bom(std::string_view text) noexcept;

}  // namespace quillory::csv_import
