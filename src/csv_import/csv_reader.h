// CsvReader: splits CSV text into records, one at a time.
//
// Settings: fields separated by commas; the double quote quotes a field, and
// a doubled double quote inside quotes stands for one; no escape character,
// no comment lines. A record ends at CR, LF or CRLF outside quotes; quoted
// fields may hold commas and line breaks. Lines with nothing on them are not
// records; records may have any number of fields; nothing is trimmed.
//
// Cases the settings leave open, decided here:
//   - a double quote that is not the first character of a field is literal
//     (`ab"c` reads as ab"c);
//   - text after a closing quote is appended to the field, its quotes literal
//     (`"ab"cd` reads as abcd);
//   - a quote still open at the end of the text is an error, so a damaged
//     file is refused instead of being read as one huge field.
//
// Every cell is copied into the record's wiping buffer: a CSV export holds
// passwords, and the buffer is zeroed before each reuse of its memory ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/secure_bytes.h"

namespace quillory::csv_import {

class CsvRecord {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return ends_.size(); }
  // The cell at `index`, or an empty text when the record is shorter.
  [[nodiscard]] std::string_view cell(std::size_t index) const noexcept;

 private:
  friend class CsvReader;
  friend struct RecordSink;
  void clear() noexcept;
  void end_cell() { ends_.push_back(bytes_.size()); }

  std::vector<char, WipingAllocator<char>> bytes_;  // every cell, back to back
  std::vector<std::size_t> ends_;                   // where each cell ends in bytes_
};

enum class CsvReadOutcome { Record, End, UnterminatedQuote };

class CsvReader {
 public:
  // `text` must outlive the reader.
  explicit CsvReader(std::string_view text) noexcept : text_(text) {}

  // Reads the next record into `record` (its previous content is replaced).
  // After End or UnterminatedQuote every further call gives End.
  [[nodiscard]] CsvReadOutcome read_record(CsvRecord& record);

  // Reads the next record as read_record does, but keeps none of it: each
  // cell's text goes to `on_cell` with the cell's position (the text lives
  // only during the call), and `cells` is set to the number of cells. For a
  // record whose cells are only looked at once, however many there are.
  [[nodiscard]] CsvReadOutcome visit_record(const std::function<void(std::size_t, std::string_view)>& on_cell,
                                            std::size_t& cells);

 private:
  template <class Sink>
  CsvReadOutcome read_into(Sink& sink);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace quillory::csv_import
