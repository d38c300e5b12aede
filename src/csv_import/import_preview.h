// ImportPreview: the rows parsed from a CSV export, as import_csv_pick hands
// them to the page, and their JSON text.
//
// Every text is held in wiping memory while it is here; the JSON text is
// written by hand into a SecureText so that no password passes through a
// std::string on its way to the reply.
#pragma once

#include <cstdint>
#include <vector>

#include "csv_import/csv_format.h"
#include "platform/secure_bytes.h"

namespace quillory::csv_import {

// Field limits in characters (Unicode scalar values).
inline constexpr std::size_t kMaxTitleChars = 500;
inline constexpr std::size_t kMaxUsernameChars = 2048;
inline constexpr std::size_t kMaxPasswordChars = 4096;
inline constexpr std::size_t kMaxUrlChars = 2048;
inline constexpr std::size_t kMaxNotesChars = 20000;

// One importable login. `title` is never empty; an empty `url`, `notes` or
// `totp_secret` is absent from the JSON.
struct ImportRow {
  SecureText title;
  SecureText username;
  SecureText password;
  SecureText url;
  SecureText notes;
  SecureText totp_secret;
};

struct ImportPreview {
  CsvFormat format = CsvFormat::Apple;
  std::vector<ImportRow> rows;  // in file order, at most kMaxImportRows
  std::uint32_t skipped = 0;    // records with neither title nor password
  bool truncated = false;       // a record followed the last row allowed
};

// {"format":…,"rows":[{"title":…,"username":…,"password":…[,"url":…]
// [,"notes":…][,"totpSecret":…]},…],"skipped":…,"truncated":…}, compact.
// The texts must be UTF-8 (parse_import_bytes guarantees it).
[[nodiscard]] SecureText write_import_preview_json(const ImportPreview& preview);

}  // namespace quillory::csv_import
