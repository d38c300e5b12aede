/*
 * Tests parse_import_csv on text and parse_import_bytes on file bytes: which layout a header
 * names, the cell count reported for unknown headers, how each layout's columns feed a row, title
 * fallback and skipped records, the 5,000-row cut, per-field character limits, and the byte-order
 * mark and UTF-8 checks that only parse_import_bytes makes. Rows are turned into plain strings by
 * plain and rows_of so that gtest can compare and print them. Most cases are parameterised tables
 * named through case_name.
 */
#include "csv_import/parse_import.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "csv_import/test_names.h"

namespace quillory::csv_import {
namespace {

// A row with plain strings, so that tests can compare and print it.
struct Row {
  std::string title, username, password, url, notes, totp;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.title << "|" << r.username << "|" << r.password << "|" << r.url << "|" << r.notes
              << "|" << r.totp << "}";
  }
};

// Copies each field out of its secure text in ImportRow order, with the TOTP secret last.
Row plain(const ImportRow& r) {
  return {std::string(r.title.view()), std::string(r.username.view()), std::string(r.password.view()),
          std::string(r.url.view()),   std::string(r.notes.view()),    std::string(r.totp_secret.view())};
}

std::vector<Row> rows_of(const ImportPreview& preview) {
  std::vector<Row> rows;
  for (const ImportRow& r : preview.rows) rows.push_back(plain(r));
  return rows;
}

// A parse failure is recorded but not fatal; the empty preview returned then makes the test's own
// checks fail too.
ImportPreview parsed(std::string_view text) {
  auto result = parse_import_csv(text);
  if (!result.ok()) ADD_FAILURE() << "parse failed: " << result.error().message();
  return result.ok() ? std::move(result).value() : ImportPreview{};
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// --- recognising the layout ---

struct LayoutCase {
  const char* what;
  std::string_view header;
  CsvFormat format;
};

class LayoutRecognition : public testing::TestWithParam<LayoutCase> {};

// A header alone gives no rows, no skips and no truncation. Comparing format ids prints a readable
// name on failure.
TEST_P(LayoutRecognition, NamesTheExporterByItsHeader) {
  const ImportPreview preview = parsed(GetParam().header);
  EXPECT_EQ(format_id(preview.format), format_id(GetParam().format));
  EXPECT_TRUE(preview.rows.empty());
  EXPECT_EQ(preview.skipped, 0u);
  EXPECT_FALSE(preview.truncated);
}

// Names are matched after trimming Unicode white space and ignoring case, in any order, with extra
// and empty columns ignored. The cases also show the precedence: OTPAuth is what tells Apple from
// 1Password, Chrome's name and note win over 1Password's title and notes, and a header with every
// layout's columns is Apple.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutRecognition,
    testing::Values(
        LayoutCase{"apple", "Title,URL,Username,Password,Notes,OTPAuth\n", CsvFormat::Apple},
        LayoutCase{"apple without otpauth is 1password", "Title,URL,Username,Password,Notes\n",
                   CsvFormat::OnePassword},
        LayoutCase{"bitwarden",
                   "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
                   "login_totp\n",
                   CsvFormat::Bitwarden},
        LayoutCase{
            "firefox quoted with mixed case",
            "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
            "\"timeLastUsed\",\"timePasswordChanged\"\r\n",
            CsvFormat::Firefox},
        LayoutCase{"chrome", "name,url,username,password,note", CsvFormat::Chrome},
        LayoutCase{"shuffled columns with extra ones", "extra,password,note,,url,name,username,more\n",
                   CsvFormat::Chrome},
        LayoutCase{"capitals and surrounding blanks are normalised",
                   " NAME ,\tUrl,\u00A0UserName ,PASSWORD, Note\n", CsvFormat::Chrome},
        LayoutCase{"names padded past the longest column name are still found",
                   "                         name                         ,url,username,password,"
                   "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tnote\n",
                   CsvFormat::Chrome},
        LayoutCase{"chrome and 1password columns together are chrome",
                   "title,url,username,password,notes,name,note\n", CsvFormat::Chrome},
        LayoutCase{"every column of every layout is apple",
                   "title,url,username,password,notes,otpauth,name,note,folder,favorite,type,fields,reprompt,"
                   "login_uri,login_username,login_password,login_totp,httprealm,formactionorigin,guid,"
                   "timecreated,timelastused,timepasswordchanged\n",
                   CsvFormat::Apple}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

struct UnknownCase {
  const char* what;
  std::string_view text;
  std::size_t columns;
};

class UnknownLayout : public testing::TestWithParam<UnknownCase> {};

// The error carries the number of cells in the header, duplicates and empty ones included.
TEST_P(UnknownLayout, ReportsTheHeadersCellCount) {
  const auto result = parse_import_csv(GetParam().text);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), ImportError::unknown_format(GetParam().columns));
}

// Only empty lines give 0 cells, a lone CR counting as a line break, but a line of blanks is a
// header of one empty cell. parse_import_csv does not strip a byte-order mark, so the first name
// is not matched; "user" is not "username".
INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownLayout,
    testing::Values(UnknownCase{"an empty text", "", 0}, UnknownCase{"only empty lines", "\r\n\n\r", 0},
                    UnknownCase{"three unknown columns", "site,login,secret\nx,y,z\n", 3},
                    UnknownCase{"duplicates and empty cells count", "name,,name,url,\n", 5},
                    UnknownCase{"a line of blanks is one empty column", "   \nname,url\n", 1},
                    UnknownCase{"a byte-order mark left in place hides the first column",
                                "\xEF\xBB\xBFname,url,username,password,note\n", 5},
                    UnknownCase{"a close miss", "name,url,user,password,note\n", 5}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

// A header of millions of cells: each is counted, only those that name a
// column are looked at, wherever they stand.
TEST(ParseImportCsv, AHeaderOfMillionsOfCellsIsCountedWhole) {
  // 5 << 20 is 5,242,880 commas, so 5,242,881 empty cells.
  const std::string commas(std::size_t{5} << 20, ',');
  const auto unknown = parse_import_csv(commas);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), ImportError::unknown_format((std::size_t{5} << 20) + 1));

  // The columns after a million others, the first "name" the one read.
  const std::string filler = repeat("x,", 1'000'000);
  // The known columns start at cell 1,000,000 and the data row has the same filler, so its cells
  // line up by position; the trailing second "name" holds "Other", which must not be read.
  const std::string text = filler + " URL ,name,username,password,note,name\n" + filler +
                           "https://a.example/,Site,user,pw,a note,Other\n";
  const ImportPreview preview = parsed(text);
  EXPECT_EQ(format_id(preview.format), "chrome");
  EXPECT_EQ(rows_of(preview), (std::vector<Row>{{"Site", "user", "pw", "https://a.example/", "a note", ""}}));
}

// --- mapping each layout's columns onto the row ---

struct MappingCase {
  const char* what;
  std::string_view text;
  Row row;
};

class ColumnMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(ColumnMapping, FeedsEachFieldFromItsColumn) {
  const ImportPreview preview = parsed(GetParam().text);
  ASSERT_EQ(preview.rows.size(), 1u);
  EXPECT_EQ(plain(preview.rows[0]), GetParam().row);
}

// Apple takes the secret from the otpauth URI's secret parameter while Bitwarden's login_totp is
// taken as is. Firefox titles by the URL host, userinfo and port dropped and case kept, and reads
// no notes or secret even when such columns exist. Chrome and 1Password read no secret, and
// OTPAuth2 is not OTPAuth.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnMapping,
    testing::Values(
        MappingCase{"apple shuffled with an extra column",
                    "OTPAuth,Notes,Extra,Password,Username,URL,Title\n"
                    "otpauth://totp/A?secret=S1,N,x,P,U,https://a.example/,T\n",
                    {"T", "U", "P", "https://a.example/", "N", "S1"}},
        MappingCase{
            "bitwarden shuffled with an extra column",
            "login_totp,login_password,login_username,login_uri,reprompt,fields,notes,name,type,favorite,"
            "folder,id\n"
            "S2,P,U,https://b.example,0,,N,T,login,,,42\n",
            {"T", "U", "P", "https://b.example", "N", "S2"}},
        MappingCase{"firefox titles by host and has no notes or secret",
                    "guid,timePasswordChanged,timeLastUsed,timeCreated,formActionOrigin,httpRealm,password,"
                    "username,url,notes,otpauth\n"
                    "{g},1,1,1,,,P,U,https://u@Shop.Example:8443/cart,N,S\n",
                    {"Shop.Example", "U", "P", "https://u@Shop.Example:8443/cart", "", ""}},
        MappingCase{"chrome shuffled with an extra column and no secret",
                    "note,password,username,url,name,otpauth\nN,P,U,https://c.example,T,S\n",
                    {"T", "U", "P", "https://c.example", "N", ""}},
        MappingCase{"1password reads title and notes and no secret",
                    "Notes,Password,OTPAuth2,Username,Url,Title\nN,P,S,U,https://d.example,T\n",
                    {"T", "U", "P", "https://d.example", "N", ""}},
        MappingCase{"the first of two columns with one name is read",
                    "name,url,username,password,note,name\nA,,,,,B\n",
                    {"A", "", "", "", "", ""}},
        MappingCase{"cells are trimmed of Unicode white space, quoted or not",
                    "name,url,username,password,note\n\" T \",\u3000https://e.example ,\tU,\" P "
                    "\u00A0\",\"\n N \n\"\n",
                    {"T", "U", "P", "https://e.example", "N", ""}},
        MappingCase{"quoted cells keep commas, quotes and line breaks",
                    "name,url,username,password,note\n\"A, B\",,\"say \"\"hi\"\"\",\"p,w\",\"l1\r\nl2\"\n",
                    {"A, B", "say \"hi\"", "p,w", "", "l1\r\nl2", ""}},
        MappingCase{"a record shorter than the header reads empty cells",
                    "name,url,username,password,note\nT,,U\n",
                    {"T", "U", "", "", "", ""}},
        MappingCase{"a record longer than the header ignores the extra cells",
                    "name,url,username,password,note\nT,,U,P,N,x,y,z\n",
                    {"T", "U", "P", "", "N", ""}}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

// --- titles and skipped records ---

struct TitleCase {
  const char* what;
  std::string_view record;                // under the chrome header
  std::optional<std::string_view> title;  // nullopt: the record is skipped
};

class TitleFallback : public testing::TestWithParam<TitleCase> {};

// Each record is put under the Chrome header name,url,username,password,note.
TEST_P(TitleFallback, FallsBackToHostThenUsernameThenUntitled) {
  const ImportPreview preview = parsed("name,url,username,password,note\n" + std::string(GetParam().record));
  if (GetParam().title) {
    ASSERT_EQ(preview.rows.size(), 1u);
    EXPECT_EQ(preview.rows[0].title.view(), *GetParam().title);
    EXPECT_EQ(preview.skipped, 0u);
  } else {
    EXPECT_TRUE(preview.rows.empty());
    EXPECT_EQ(preview.skipped, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleFallback,
    testing::Values(TitleCase{"a title stands", "Bank,https://bank.example,joe,pw,\n", "Bank"},
                    TitleCase{"no title takes the url host", ",https://joe@Example.com:8080/login,joe,pw,\n",
                              "Example.com"},
                    TitleCase{"no host takes the username", ",https:///path,joe,pw,\n", "joe"},
                    TitleCase{"no url takes the username", ",,joe,pw,\n", "joe"},
                    TitleCase{"nothing at all is Untitled", ",,,pw,\n", "Untitled"},
                    TitleCase{"a blank title counts as none", " \t ,,,pw,\n", "Untitled"},
                    TitleCase{"a title without a password is kept", "Bank,,,,\n", "Bank"},
                    TitleCase{"no title and no password is skipped despite the rest",
                              ",https://x.example,joe,,notes\n", std::nullopt},
                    TitleCase{"a line of only commas is skipped", ",,,,\n", std::nullopt},
                    TitleCase{"a quoted blank line is skipped", "\"   \"\n", std::nullopt}),
    [](const auto& p) { return testing_support::case_name(p.param.what); });

// Firefox has no title column: the first row takes the username, the second the host and is kept
// without a password, and only the all-empty third is skipped.
TEST(ParseImportCsv, FirefoxRowsWithoutHostFallBackAndKeepEmptyPasswords) {
  const ImportPreview preview = parsed(
      "url,username,password,httprealm,formactionorigin,guid,timecreated,timelastused,timepasswordchanged\n"
      ",joe,pw,,,,,,\n"
      "https://nopass.example,,,,,,,,\n"
      ",,,,,,,,\n");
  EXPECT_EQ(rows_of(preview),
            (std::vector<Row>{{"joe", "joe", "pw", "", "", ""},
                              {"nopass.example", "", "", "https://nopass.example", "", ""}}));
  EXPECT_EQ(preview.skipped, 1u);
}

// The records are the header, ",,,,", "A,,,p," and ","; the two without title and password are
// skipped and the five empty lines are not counted at all.
TEST(ParseImportCsv, EmptyLinesAreNotCountedButEmptyRecordsAre) {
  const ImportPreview preview =
      parsed("name,url,username,password,note\r\n\r\n,,,,\r\n\n\nA,,,p,\r\n,\r\n\r\n");
  EXPECT_EQ(preview.rows.size(), 1u);
  EXPECT_EQ(preview.skipped, 2u);
  EXPECT_FALSE(preview.truncated);
}

// An open quote in the header or in a later record fails the whole parse; no preview comes back.
TEST(ParseImportCsv, AnOpenQuoteAnywhereIsAParseErrorWithNoPartialResult) {
  for (const std::string_view text : {"\"name,url\n", "name,url,username,password,note\nA,,,\"pw\n"}) {
    const auto result = parse_import_csv(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), ImportError(ImportErrorKind::Parse));
  }
}

// --- limits ---

std::string chrome_export(std::size_t skipped_first, std::size_t rows, std::size_t skipped_after) {
  // Blank records skipped_first times, then rows numbered from Site 0, then blank records
  // skipped_after times.
  std::string text = "name,url,username,password,note\n";
  text += repeat(",,,,\n", skipped_first);
  for (std::size_t i = 0; i < rows; ++i) text += "Site " + std::to_string(i) + ",,user,pw,\n";
  text += repeat(",,,,\n", skipped_after);
  return text;
}

TEST(ParseImportCsv, FiveThousandRowsAreAllTaken) {
  // The trailing empty lines are not records, so exactly 5,000 rows do not set truncated.
  const ImportPreview preview = parsed(chrome_export(0, 5000, 0) + "\n\r\n");
  EXPECT_EQ(preview.rows.size(), 5000u);
  EXPECT_EQ(preview.rows.back().title.view(), "Site 4999");
  EXPECT_FALSE(preview.truncated);
}

TEST(ParseImportCsv, TheRecordAfterTheFiveThousandthRowTruncatesAndIsNotCounted) {
  // Meeting a 5,001st row is what sets truncated; that row is not taken.
  const ImportPreview one_more = parsed(chrome_export(0, 5001, 0));
  EXPECT_EQ(one_more.rows.size(), 5000u);
  EXPECT_TRUE(one_more.truncated);

  // Skipped records before the limit count; those after it are never read.
  const ImportPreview skips = parsed(chrome_export(7, 5000, 3));
  EXPECT_EQ(skips.rows.size(), 5000u);
  EXPECT_EQ(skips.skipped, 7u);
  EXPECT_TRUE(skips.truncated);
}

TEST(ParseImportCsv, ReadingStopsAtTheLimitSoLaterDamageIsNeverSeen) {
  // Parsing stops at the 5,001st row, so the unclosed quote after it never becomes a parse error.
  const ImportPreview preview = parsed(chrome_export(0, 5001, 0) + "\"never closed");
  EXPECT_EQ(preview.rows.size(), 5000u);
  EXPECT_TRUE(preview.truncated);
}

struct LimitCase {
  const char* what;
  std::size_t column;  // in name,url,username,password,note
  std::size_t limit;
};

class FieldLimits : public testing::TestWithParam<LimitCase> {};

// Each field is filled to its limit and one past it with 1-, 2-, 3- and 4-byte UTF-8 characters;
// every result is exactly limit characters, so the cut counts characters, not bytes, and never
// splits one. Title T keeps the record from being skipped.
TEST_P(FieldLimits, CutEachFieldToItsLimitInCharacters) {
  const LimitCase& c = GetParam();
  for (const std::string_view character : {"a", "é", "€", "😀"}) {
    for (const std::size_t length : {c.limit, c.limit + 1}) {
      std::vector<std::string> cells = {"T", "", "", "", ""};
      cells[c.column] = repeat(character, length);
      const std::string text = "name,url,username,password,note\n" + cells[0] + "," + cells[1] + "," +
                               cells[2] + "," + cells[3] + "," + cells[4] + "\n";
      const ImportPreview preview = parsed(text);
      ASSERT_EQ(preview.rows.size(), 1u);
      const Row row = plain(preview.rows[0]);
      // In the CSV's column order, so that c.column indexes both cells and fields.
      const std::string fields[] = {row.title, row.url, row.username, row.password, row.notes};
      EXPECT_EQ(fields[c.column], repeat(character, c.limit)) << character << " x " << length;
    }
  }
}

// These names are already valid, so case_name is not needed.
INSTANTIATE_TEST_SUITE_P(Cases, FieldLimits,
                         testing::Values(LimitCase{"title", 0, kMaxTitleChars},
                                         LimitCase{"url", 1, kMaxUrlChars},
                                         LimitCase{"username", 2, kMaxUsernameChars},
                                         LimitCase{"password", 3, kMaxPasswordChars},
                                         LimitCase{"notes", 4, kMaxNotesChars}),
                         [](const auto& p) { return std::string(p.param.what); });

// A title taken from the username is cut to 500 characters while the username keeps all 600.
TEST(ParseImportCsv, AFallbackTitleIsCutToo) {
  const ImportPreview preview = parsed("name,url,username,password,note\n,," + repeat("ü", 600) + ",pw,\n");
  ASSERT_EQ(preview.rows.size(), 1u);
  EXPECT_EQ(preview.rows[0].title.view(), repeat("ü", 500));
  EXPECT_EQ(preview.rows[0].username.view(), repeat("ü", 600));
}

// --- the bytes of a file ---

TEST(ParseImportBytes, AByteOrderMarkIsReadAsIfAbsent) {
  // Unlike parse_import_csv, the bytes path drops the mark, so the header is Chrome.
  const auto result =
      parse_import_bytes(secure_bytes_from("\xEF\xBB\xBFname,url,username,password,note\nA,,,p,\n"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->format, CsvFormat::Chrome);
  EXPECT_EQ(result->rows.size(), 1u);
}

TEST(ParseImportBytes, AnotherEncodingIsRefusedBeforeParsing) {
  // Latin-1 "é" in a row, and also a file that would not even parse.
  for (const std::string_view text : {"name,url,username,password,note\nCaf\xE9,,,p,\n", "\"\xE9"}) {
    const auto result = parse_import_bytes(secure_bytes_from(text));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ImportError(ImportErrorKind::NotUtf8));
  }
}

}  // namespace
}  // namespace quillory::csv_import
