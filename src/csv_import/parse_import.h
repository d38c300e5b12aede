// parse_import_csv: the text of a CSV export → the import preview.
//
// The first record is the header; it names the layout (csv_format.h) and
// counts toward nothing. Every further record becomes one row, unless it
// carries neither a title nor a password (counted in `skipped`). Titles fall
// back to the url's host, then the username, then "Untitled"; fields are cut
// to their character limits; at most kMaxImportRows rows are taken, and a
// record after the last of them sets `truncated` and ends the reading.
//
// Failures: Parse (a quote left open at the end of the text) and
// UnknownFormat with the header's cell count (0 for a text without records).
// Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "csv_import/csv_reader.h"
#include "csv_import/import_error.h"
#include "csv_import/import_preview.h"
#include "platform/result.h"
#include "platform/secure_bytes.h"

namespace quillory::csv_import {

inline constexpr std::size_t kMaxImportRows = 5000;

// `text` should be UTF-8 without a leading byte-order mark. Other bytes do
// no harm, but the rows are then not guaranteed to be UTF-8.
[[nodiscard]] Result<ImportPreview, ImportError> parse_import_csv(std::string_view text);

// The bytes of a chosen file → the preview: NotUtf8 unless the bytes are
// UTF-8, a leading byte-order mark removed, then parse_import_csv. The bytes
// are wiped when this returns, on every path.
[[nodiscard]] Result<ImportPreview, ImportError> parse_import_bytes(SecureBytes bytes);

// The record's cell under the first header column named exactly `column`,
// trimmed of Unicode white space; empty when there is no such column or the
// record is shorter. `header` holds normalize_header's names.
[[nodiscard]] std::string_view cell_by_column(std::span<const SecureText> header, const CsvRecord& record,
                                              std::string_view column) noexcept;

}  // namespace quillory::csv_import
