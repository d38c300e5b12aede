/*
 * Runs one table of CSV cases through two paths. read_all collects records through read_record
 * into a reused CsvRecord. visit_all gets cells through visit_record's callback plus a reported
 * cell count. Both must produce the same records, or both must report the same open-quote failure.
 * The table pins line breaks, quoting, empty lines, untrimmed fields and NUL bytes. Two more tests
 * pin what the reader does after an unterminated quote and when a cell past a record's end is
 * read.
 */
#include "csv_import/csv_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "csv_import/test_names.h"

namespace quillory::csv_import {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Every record of `text`, or nullopt when the reader reports an open quote.
std::optional<Records> read_all(std::string_view text) {
  CsvReader reader(text);
  CsvRecord record;
  Records records;
  for (;;) {
    switch (reader.read_record(record)) {
      case CsvReadOutcome::End:
        return records;
      case CsvReadOutcome::UnterminatedQuote:
        return std::nullopt;
      case CsvReadOutcome::Record: {
        // Every cell is copied out as a string, because the same CsvRecord is filled again by the
        // next read_record call.
        std::vector<std::string>& cells = records.emplace_back();
        for (std::size_t i = 0; i < record.size(); ++i) cells.emplace_back(record.cell(i));
      }
    }
  }
}

// The same, each record visited cell by cell instead of kept.
std::optional<Records> visit_all(std::string_view text) {
  CsvReader reader(text);
  Records records;
  for (;;) {
    std::vector<std::string> cells;
    // Starts at 99 so that a visit_record which never set the count fails the size comparison
    // below.
    std::size_t count = 99;
    const CsvReadOutcome outcome = reader.visit_record(
        [&cells](std::size_t i, std::string_view cell) {
          // Indices must arrive as 0, 1, 2 and so on, matching the number of cells already
          // collected.
          EXPECT_EQ(i, cells.size()) << "cells come in order";
          cells.emplace_back(cell);
        },
        count);
    switch (outcome) {
      case CsvReadOutcome::End:
        return records;
      case CsvReadOutcome::UnterminatedQuote:
        return std::nullopt;
      case CsvReadOutcome::Record:
        EXPECT_EQ(count, cells.size());
        records.push_back(std::move(cells));
    }
  }
}

struct ReaderCase {
  const char* what;
  std::string_view text;
  std::optional<Records> expected;
};

class CsvReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(CsvReaderTable, ReadsTheRecordsTheSettingsDescribe) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(read_all(c.text), c.expected) << c.what;
  EXPECT_EQ(visit_all(c.text), c.expected) << c.what << " (visited)";
}

using namespace std::string_view_literals;

// Each case's description becomes its test name through case_name. The expected value nullopt
// means the reader must report UnterminatedQuote.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderTable,
    testing::Values(
        ReaderCase{"CRLF ends records", "a,b\r\nc,d\r\n", Records{{"a", "b"}, {"c", "d"}}},
        ReaderCase{"a lone CR ends a record", "a,b\rc,d\r", Records{{"a", "b"}, {"c", "d"}}},
        ReaderCase{"no final line break", "a,b\nc,d", Records{{"a", "b"}, {"c", "d"}}},
        ReaderCase{"quoted fields keep commas and line breaks verbatim", "\"x,\ny\",\"p\r\nq\"\nz",
                   Records{{"x,\ny", "p\r\nq"}, {"z"}}},
        ReaderCase{"a doubled quote inside quotes is one quote", "\"c\"\"d\",\"\"\"\"",
                   Records{{"c\"d", "\""}}},
        ReaderCase{"empty lines of every kind are not records", "\n\r\na\n\n\r\r\n\nb\n\n",
                   Records{{"a"}, {"b"}}},
        ReaderCase{"a line of only commas is a record of empty cells", "a\n,,\n",
                   Records{{"a"}, {"", "", ""}}},
        ReaderCase{"a trailing comma adds an empty last cell", "a,\n", Records{{"a", ""}}},
        ReaderCase{"a line of blanks is a record, untrimmed", "   \n", Records{{"   "}}},
        ReaderCase{"a quoted empty field is a record", "\"\"\n", Records{{""}}},
        ReaderCase{"fields are not trimmed", " a , \"b\" ", Records{{" a ", " \"b\" "}}},
        ReaderCase{"a stray quote in an unquoted field is literal", "ab\"c,d\"", Records{{"ab\"c", "d\""}}},
        ReaderCase{"text after a closing quote is appended", "\"ab\"cd,e", Records{{"abcd", "e"}}},
        ReaderCase{"quotes after a closing quote are literal", "\"ab\"c\"d\",e", Records{{"abc\"d\"", "e"}}},
        ReaderCase{"NUL bytes are ordinary characters", "a\0b,c"sv, Records{{std::string("a\0b", 3), "c"}}},
        ReaderCase{"an empty text has no records", "", Records{}},
        ReaderCase{"a quote open at the end of the text is an error", "a,b\n\"c,d\n", std::nullopt},
        ReaderCase{"a lone opening quote is an error", "\"", std::nullopt}),
    [](const testing::TestParamInfo<ReaderCase>& p) { return testing_support::case_name(p.param.what); });

// After UnterminatedQuote the record is left empty, and the next call answers End instead of
// reporting the open quote again.
TEST(CsvReader, AfterAnOpenQuoteTheReaderStaysAtTheEnd) {
  CsvReader reader("ok\n\"open");
  CsvRecord record;
  ASSERT_EQ(reader.read_record(record), CsvReadOutcome::Record);
  EXPECT_EQ(reader.read_record(record), CsvReadOutcome::UnterminatedQuote);
  EXPECT_EQ(record.size(), 0u);
  EXPECT_EQ(reader.read_record(record), CsvReadOutcome::End);
}

// Reading index 2 of a two-cell record gives an empty cell rather than an error.
TEST(CsvReader, ACellPastTheEndOfARecordIsEmpty) {
  CsvReader reader("a,b");
  CsvRecord record;
  ASSERT_EQ(reader.read_record(record), CsvReadOutcome::Record);
  EXPECT_EQ(record.cell(1), "b");
  EXPECT_EQ(record.cell(2), "");
}

}  // namespace
}  // namespace quillory::csv_import
