/*
 * Turns CSV export text into an import preview in one pass. parse_import_csv visits the header
 * cell by cell and feeds each cell to KnownColumns, which keeps only the first cell of each
 * recognised layout column. recognize_format picks the layout from those names, and
 * ResolvedColumns maps that layout's fields to header positions once. Each later record goes
 * through row_from_record, which trims the cells, picks a title by fallback and cuts every field
 * to its limit. parse_import_bytes checks the UTF-8 and removes a byte-order mark before handing
 * the text on.
 */
#include "csv_import/parse_import.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "csv_import/field_rules.h"
#include "csv_import/unicode_text.h"

namespace quillory::csv_import {
namespace {

// This is the largest size_t, standing for "no such column"; trimmed_cell turns it into an empty
// view, so a layout field missing from the header reads as empty in every row.
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();
constexpr std::string_view kUntitled = "Untitled";

std::size_t column_index(std::span<const SecureText> header, std::string_view column) noexcept {
  // An empty mapping entry never matches any header name.
  if (column.empty()) return kNoColumn;
  const auto found =
      std::find_if(header.begin(), header.end(), [column](const SecureText& name) { return name == column; });
  // The index of the first match, so with duplicate names the leftmost column wins.
  return found == header.end() ? kNoColumn : static_cast<std::size_t>(found - header.begin());
}

std::string_view trimmed_cell(const CsvRecord& record, std::size_t index) noexcept {
  return index == kNoColumn ? std::string_view() : trim_unicode_white_space(record.cell(index));
}

// The header cells that name a column of some layout, normalised, each with
// its position; only the first cell of each name, the one cell_by_column
// reads. Every other cell is counted by the reader and kept nowhere, so a
// header of millions of cells costs no more than reading it once.
struct KnownColumns {
  std::vector<SecureText> names;
  std::vector<std::size_t> positions;

  std::size_t position_of(std::string_view column) const noexcept {
    const std::size_t found = column_index(names, column);
    // names and positions are parallel, since look_at pushes to both together, so the index into
    // names is also an index into positions.
    return found == kNoColumn ? kNoColumn : positions[found];
  }

  // Takes one header cell.
  void look_at(std::size_t position, std::string_view cell) {
    const std::string_view trimmed = trim_unicode_white_space(cell);
    // Over-long cells are dropped before normalising, which bounds the work done for each header
    // cell.
    if (trimmed.empty() || trimmed.size() > kLongestColumnName) return;
    SecureText name = normalize_header(trimmed);
    // A later cell with a name already kept is dropped, so position_of answers the first position
    // of each name.
    if (!is_layout_column(name.view()) || column_index(names, name.view()) != kNoColumn) return;
    names.push_back(std::move(name));
    positions.push_back(position);
  }
};

// The mapping of one layout resolved against one header, once per file.
struct ResolvedColumns {
  // Each field holds a header position, or kNoColumn when the layout's column is absent.
  std::size_t title, username, password, url, notes, two_factor;
  bool title_is_url_host;

  ResolvedColumns(const KnownColumns& header, const ColumnMapping& mapping) noexcept
      : title(header.position_of(mapping.title)),
        username(header.position_of(mapping.username)),
        password(header.position_of(mapping.password)),
        url(header.position_of(mapping.url)),
        notes(header.position_of(mapping.notes)),
        two_factor(header.position_of(mapping.two_factor)),
        title_is_url_host(mapping.title_is_url_host) {}
};

// One record → one row, or nothing when it has neither title nor password.
std::optional<ImportRow> row_from_record(const CsvRecord& record, const ResolvedColumns& columns) {
  const std::string_view url = trimmed_cell(record, columns.url);
  const std::string_view username = trimmed_cell(record, columns.username);
  const std::string_view password = trimmed_cell(record, columns.password);
  std::string_view title =
      columns.title_is_url_host ? host_from_url(url) : trimmed_cell(record, columns.title);

  // This test runs before any fallback. With title_is_url_host, an empty url and an empty
  // password, the record is skipped even if it has a username.
  if (title.empty() && password.empty()) return std::nullopt;
  if (title.empty()) title = host_from_url(url);
  // Example: no title column value, an empty url and username "u1" give the title "u1"; only when
  // all three are empty does kUntitled apply.
  if (title.empty()) title = username;
  if (title.empty()) title = kUntitled;

  ImportRow row;
  row.title = truncate_chars(title, kMaxTitleChars);
  row.username = truncate_chars(username, kMaxUsernameChars);
  row.password = truncate_chars(password, kMaxPasswordChars);
  row.url = truncate_chars(url, kMaxUrlChars);
  row.notes = truncate_chars(trimmed_cell(record, columns.notes), kMaxNotesChars);
  row.totp_secret = extract_totp_secret(trimmed_cell(record, columns.two_factor));
  return row;
}

}  // namespace

std::string_view cell_by_column(std::span<const SecureText> header, const CsvRecord& record,
                                std::string_view column) noexcept {
  // This matches exactly against the given header, not against KnownColumns, so any header column
  // can be read by name.
  return trimmed_cell(record, column_index(header, column));
}

Result<ImportPreview, ImportError> parse_import_csv(std::string_view text) {
  CsvReader reader(text);
  KnownColumns known;
  std::size_t header_cells = 0;
  // The header is visited cell by cell rather than stored, and header_cells counts every cell,
  // including the ones look_at drops.
  switch (reader.visit_record([&known](std::size_t i, std::string_view cell) { known.look_at(i, cell); },
                              header_cells)) {
    case CsvReadOutcome::UnterminatedQuote:
      return err(ImportErrorKind::Parse);
    case CsvReadOutcome::End:
      // End on the first read means the text holds no records at all, which is reported as a
      // header of 0 cells.
      return err(ImportError::unknown_format(0));
    case CsvReadOutcome::Record:
      break;
  }
  const std::optional<CsvFormat> format = recognize_format(known.names);
  // The reported count includes every header cell, not only the recognised ones.
  if (!format) return err(ImportError::unknown_format(header_cells));

  CsvRecord record;
  const ResolvedColumns columns(known, format_info(*format).mapping);
  ImportPreview preview;
  preview.format = *format;
  for (;;) {
    const CsvReadOutcome outcome = reader.read_record(record);
    // An open quote in any record read before the limit discards every row already taken.
    if (outcome == CsvReadOutcome::UnterminatedQuote) return err(ImportErrorKind::Parse);
    if (outcome == CsvReadOutcome::End) break;
    // The limit is checked only after another record has been read. A file of exactly
    // kMaxImportRows rows is therefore not truncated, and any further record sets truncated, even
    // one that would have been skipped.
    if (preview.rows.size() == kMaxImportRows) {
      preview.truncated = true;
      break;
    }
    std::optional<ImportRow> row = row_from_record(record, columns);
    if (row) {
      preview.rows.push_back(std::move(*row));
    } else if (preview.skipped != std::numeric_limits<std::uint32_t>::max()) {
      ++preview.skipped;
    }
  }
  return preview;
}

Result<ImportPreview, ImportError> parse_import_bytes(SecureBytes bytes) {
  // `bytes` is a SecureBytes owned here: it is wiped on every return.
  const std::string_view text = as_text(bytes);
  // The whole buffer is validated before any parsing, so every later text helper works on UTF-8.
  if (!is_valid_utf8(text)) return err(ImportErrorKind::NotUtf8);
  return parse_import_csv(strip_bom(text));
}

}  // namespace quillory::csv_import
