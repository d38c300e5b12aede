/*
 * Checks the layout table at compile time, then answers lookups by format and recognises a header
 * by trying the layouts in table order. Each header cell must go through normalize_header before
 * recognize_format sees it, because the comparison is exact byte equality.
 */
#include "csv_import/csv_format.h"

#include <algorithm>

#include "csv_import/unicode_text.h"

namespace quillory::csv_import {

// This check is what lets format_info index kCsvFormats directly by the enum's value. If the table
// is reordered without the enum, the build stops.
static_assert(
    [] {
      for (std::size_t i = 0; i < kCsvFormats.size(); ++i) {
        if (static_cast<std::size_t>(kCsvFormats[i].format) != i) return false;
      }
      return true;
    }(),
    "kCsvFormats is indexed by CsvFormat");

static_assert(
    [] {
      // An empty column name passes, since it means the field starts empty, as Firefox's title,
      // notes and two-factor columns do.
      const auto required_by_own_layout = [](const CsvFormatInfo& info, std::string_view column) {
        return column.empty() ||
               std::find(info.required.begin(), info.required.end(), column) != info.required.end();
      };
      for (const CsvFormatInfo& info : kCsvFormats) {
        const ColumnMapping& m = info.mapping;
        for (std::string_view column : {m.title, m.username, m.password, m.url, m.notes, m.two_factor}) {
          if (!required_by_own_layout(info, column)) return false;
        }
      }
      return true;
    }(),
    "a mapping reads only its own layout's required columns");

bool is_layout_column(std::string_view name) noexcept {
  return std::any_of(kCsvFormats.begin(), kCsvFormats.end(), [name](const CsvFormatInfo& info) {
    return std::find(info.required.begin(), info.required.end(), name) != info.required.end();
  });
}

const CsvFormatInfo& format_info(CsvFormat format) noexcept {
  return kCsvFormats[static_cast<std::size_t>(format)];
}

std::string_view format_id(CsvFormat format) noexcept {
  return format_info(format).id;
}

SecureText normalize_header(std::string_view cell) {
  const std::string_view trimmed = trim_unicode_white_space(cell);
  SecureText name;
  name.reserve(trimmed.size());
  // Only ASCII bytes are lowered, so UTF-8 sequences, whose bytes are all 0x80 or above, pass
  // through unchanged; " Login_URI " becomes "login_uri".
  for (const char c : trimmed) name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return name;
}

std::optional<CsvFormat> recognize_format(std::span<const SecureText> header) noexcept {
  const auto present = [header](std::string_view column) {
    return std::any_of(header.begin(), header.end(),
                       [column](const SecureText& name) { return name == column; });
  };
  for (const CsvFormatInfo& candidate : kCsvFormats) {
    // The first match wins. A header title,url,username,password,notes,otpauth meets both Apple's
    // and 1Password's required columns, and gives Apple.
    if (std::all_of(candidate.required.begin(), candidate.required.end(), present)) return candidate.format;
  }
  return std::nullopt;
}

}  // namespace quillory::csv_import
