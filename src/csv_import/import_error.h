// ImportError: every failure of the CSV import, each with its fixed
// camelCase code and English message. Only UnknownFormat carries a value,
// the header's column count, which its message repeats in decimal (the page
// reads the count back from the message's digits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::csv_import {

enum class ImportErrorKind : std::uint8_t {
  Cancelled,
  TooLarge,
  NotUtf8,
  Io,
  Parse,
  UnknownFormat,
  NotPicked,
  DeleteFailed,
  Locked,
};

// ErrorRow's members plus the text that follows UnknownFormat's count.
struct ImportErrorInfo {
  ImportErrorKind value;
  std::string_view name;  // diagnostic name
  std::string_view code;
  std::string_view message;       // for UnknownFormat: the text before the count
  std::string_view message_tail;  // for UnknownFormat: the text after the count
};

inline constexpr ImportErrorInfo kImportErrors[] = {
    {ImportErrorKind::Cancelled, "Cancelled", "importCancelled", "no file was chosen", ""},
    {ImportErrorKind::TooLarge, "TooLarge", "importTooLarge", "the file is larger than 5 MiB", ""},
    {ImportErrorKind::NotUtf8, "NotUtf8", "importNotUtf8", "the file is not UTF-8", ""},
    {ImportErrorKind::Io, "Io", "importIo", "the file could not be read", ""},
    {ImportErrorKind::Parse, "Parse", "importParse", "the CSV could not be parsed", ""},
    {ImportErrorKind::UnknownFormat, "UnknownFormat", "importUnknownFormat", "unrecognized CSV with ",
     " columns. Supported formats: Apple Passwords, Chrome/Edge/Brave, Firefox, Bitwarden, 1Password"},
    {ImportErrorKind::NotPicked, "NotPicked", "importNotPicked", "no CSV file is waiting to be deleted", ""},
    {ImportErrorKind::DeleteFailed, "DeleteFailed", "importDeleteFailed", "the CSV file could not be deleted",
     ""},
    {ImportErrorKind::Locked, "Locked", "locked", "vault is locked", ""},
};
static_assert(rows_in_value_order(kImportErrors));

class ImportError {
 public:
  // Implicit, so that `err(ImportErrorKind::Io)` builds a failed Result.
  constexpr ImportError(ImportErrorKind kind) noexcept : kind_(kind) {}  // NOLINT
  [[nodiscard]] static constexpr ImportError unknown_format(std::size_t column_count) noexcept {
    ImportError e(ImportErrorKind::UnknownFormat);
    e.column_count_ = column_count;
    return e;
  }

  [[nodiscard]] constexpr ImportErrorKind kind() const noexcept { return kind_; }
  // The header's column count; 0 for every other kind.
  [[nodiscard]] constexpr std::size_t column_count() const noexcept { return column_count_; }
  [[nodiscard]] constexpr std::string_view code() const noexcept {
    return error_row(kImportErrors, kind_).code;
  }
  [[nodiscard]] std::string message() const;

  friend constexpr bool operator==(const ImportError&, const ImportError&) noexcept = default;

 private:
  ImportErrorKind kind_;
  std::size_t column_count_ = 0;
};

[[nodiscard]] constexpr std::string_view import_error_debug(ImportErrorKind kind) {
  return error_row(kImportErrors, kind).name;
}

}  // namespace quillory::csv_import
