#include "csv_import/csv_reader.h"

#include <array>
#include <cstring>

namespace quillory::csv_import {
namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

// Bytes that end an unquoted run: the delimiter and the two line breaks.
constexpr std::array<bool, 256> kUnquotedStop = [] {
  std::array<bool, 256> stop{};
  stop[static_cast<unsigned char>(',')] = true;
  stop[static_cast<unsigned char>('\r')] = true;
  stop[static_cast<unsigned char>('\n')] = true;
  return stop;
}();

bool is_line_break(char c) noexcept {
  return c == '\r' || c == '\n';
}

}  // namespace

std::string_view CsvRecord::cell(std::size_t index) const noexcept {
  if (index >= ends_.size()) return {};
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return {bytes_.data() + begin, ends_[index] - begin};
}

void CsvRecord::clear() noexcept {
  // The capacity is kept for the next record and wiped when the record dies.
  bytes_.clear();
  ends_.clear();
}

// Where read_record puts the cells: back to back in the record.
struct RecordSink {
  CsvRecord& record;
  void reset() noexcept { record.clear(); }
  void append(const char* from, std::size_t count) {
    record.bytes_.insert(record.bytes_.end(), from, from + count);
  }
  void end_cell() { record.end_cell(); }
};

// Where visit_record puts them: one cell at a time in a wiping buffer, handed
// on as soon as it ends.
struct VisitSink {
  const std::function<void(std::size_t, std::string_view)>& on_cell;
  std::size_t cells = 0;
  std::vector<char, WipingAllocator<char>> cell{};
  void reset() noexcept {
    cells = 0;
    cell.clear();
  }
  void append(const char* from, std::size_t count) { cell.insert(cell.end(), from, from + count); }
  void end_cell() {
    on_cell(cells++, std::string_view(cell.data(), cell.size()));
    cell.clear();
  }
};

CsvReadOutcome CsvReader::read_record(CsvRecord& record) {
  RecordSink sink{record};
  return read_into(sink);
}

CsvReadOutcome CsvReader::visit_record(const std::function<void(std::size_t, std::string_view)>& on_cell,
                                       std::size_t& cells) {
  VisitSink sink{on_cell};
  const CsvReadOutcome outcome = read_into(sink);
  cells = outcome == CsvReadOutcome::Record ? sink.cells : 0;
  return outcome;
}

template <class Sink>
CsvReadOutcome CsvReader::read_into(Sink& sink) {
  sink.reset();
  const std::size_t n = text_.size();
  const char* const text = text_.data();

  // Line breaks at the start of a record are empty lines: not records.
  while (pos_ < n && is_line_break(text[pos_])) ++pos_;
  if (pos_ >= n) return CsvReadOutcome::End;

  for (;;) {  // one field per turn
    if (pos_ < n && text[pos_] == kQuote) {
      ++pos_;
      for (;;) {
        const void* found = pos_ < n ? std::memchr(text + pos_, kQuote, n - pos_) : nullptr;
        if (found == nullptr) {
          pos_ = n;
          sink.reset();
          return CsvReadOutcome::UnterminatedQuote;
        }
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        sink.append(text + pos_, quote - pos_);
        pos_ = quote + 1;
        if (pos_ < n && text[pos_] == kQuote) {  // a doubled quote stands for one
          sink.append(&kQuote, 1);
          ++pos_;
          continue;
        }
        break;
      }
    }
    // Unquoted text, or text after a closing quote: read up to the next stop.
    const std::size_t start = pos_;
    while (pos_ < n && !kUnquotedStop[static_cast<unsigned char>(text[pos_])]) ++pos_;
    sink.append(text + start, pos_ - start);
    sink.end_cell();

    if (pos_ >= n) return CsvReadOutcome::Record;
    const char stop = text[pos_++];
    if (stop == kComma) continue;
    if (stop == '\r' && pos_ < n && text[pos_] == '\n') ++pos_;
    return CsvReadOutcome::Record;
  }
}

}  // namespace quillory::csv_import
