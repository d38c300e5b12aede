// CsvFormat: the five export layouts the import recognises by their header
// row, and which column feeds which field of an import row.
//
// Header cells are compared after normalize_header. A layout matches when
// all of its required columns occur, in any order and among any other
// columns; the layouts are tried in the order of kCsvFormats, so a header
// that holds both the Chrome and the 1Password columns is Chrome.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/secure_bytes.h"

namespace quillory::csv_import {

enum class CsvFormat : std::uint8_t { Apple, Bitwarden, Firefox, Chrome, OnePassword };

// The column read for each field of a row; an empty name means the field
// starts empty.
struct ColumnMapping {
  std::string_view title;
  std::string_view username;
  std::string_view password;
  std::string_view url;
  std::string_view notes;
  std::string_view two_factor;
  bool title_is_url_host = false;  // the title is host_from_url of the url cell
};

struct CsvFormatInfo {
  CsvFormat format;
  std::string_view id;  // reported to the page as the preview's `format`
  std::span<const std::string_view> required;
  ColumnMapping mapping;
};

namespace required_columns {
inline constexpr std::array<std::string_view, 6> kApple = {"title",    "url",   "username",
                                                           "password", "notes", "otpauth"};
inline constexpr std::array<std::string_view, 11> kBitwarden = {
    "folder",   "favorite",  "type",           "name",           "notes",     "fields",
    "reprompt", "login_uri", "login_username", "login_password", "login_totp"};
inline constexpr std::array<std::string_view, 9> kFirefox = {
    "url",  "username",    "password",     "httprealm",          "formactionorigin",
    "guid", "timecreated", "timelastused", "timepasswordchanged"};
inline constexpr std::array<std::string_view, 5> kChrome = {"name", "url", "username", "password", "note"};
inline constexpr std::array<std::string_view, 5> kOnePassword = {"title", "url", "username", "password",
                                                                 "notes"};
}  // namespace required_columns

// In recognition order.
inline constexpr std::array<CsvFormatInfo, 5> kCsvFormats = {{
    {CsvFormat::Apple,
     "apple",
     required_columns::kApple,
     {"title", "username", "password", "url", "notes", "otpauth", false}},
    {CsvFormat::Bitwarden,
     "bitwarden",
     required_columns::kBitwarden,
     {"name", "login_username", "login_password", "login_uri", "notes", "login_totp", false}},
    {CsvFormat::Firefox,
     "firefox",
     required_columns::kFirefox,
     {"", "username", "password", "url", "", "", true}},
    {CsvFormat::Chrome,
     "chrome",
     required_columns::kChrome,
     {"name", "username", "password", "url", "note", "", false}},
    {CsvFormat::OnePassword,
     "1password",
     required_columns::kOnePassword,
     {"title", "username", "password", "url", "notes", "", false}},
}};

// The longest column name of any layout, in bytes: a header cell longer
// than this after trimming names no column.
inline constexpr std::size_t kLongestColumnName = [] {
  std::size_t longest = 0;
  for (const CsvFormatInfo& info : kCsvFormats) {
    for (std::string_view column : info.required) longest = std::max(longest, column.size());
  }
  return longest;
}();

// Whether a normalised header cell is a column that some layout requires
// (every column a mapping reads is among its layout's required ones).
[[nodiscard]] bool is_layout_column(std::string_view name) noexcept;

[[nodiscard]] const CsvFormatInfo& format_info(CsvFormat format) noexcept;
[[nodiscard]] std::string_view format_id(CsvFormat format) noexcept;

// A header cell as a column name: trimmed of Unicode white space at both
// ends, then ASCII A to Z lowered; other characters unchanged.
[[nodiscard]] SecureText normalize_header(std::string_view cell);

// The first layout whose required columns all occur in the normalised header.
[[nodiscard]] std::optional<CsvFormat> recognize_format(std::span<const SecureText> header) noexcept;

}  // namespace quillory::csv_import
