/*
 * Tests read_import_file and remove_import_file against the real POSIX file system wrapped in
 * FailingFileSys, which counts calls per FsOp, runs a hook before a chosen call and can fail a
 * chosen call with an errno. The read tests pin down the order of work: the size and type are
 * judged before any Open, the opened descriptor is checked again so that a path swapped in between
 * is refused, and reading runs to the real end of the file under the same limit. The fixture's
 * TearDown compares open descriptors with the count at construction, so every case also checks
 * that nothing leaks. The last part reads the CSV fixtures under QUILLORY_CSV_TEST_DATA and parses
 * them with parse_import_bytes.
 */
#include "csv_import/import_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "csv_import/parse_import.h"
#include "csv_import/test_names.h"
#include "fakes/failing_file_sys.h"
#include "fakes/temp_dir.h"
#include "fakes/test_files.h"
#include "platform/linux/posix_file_sys.h"

namespace quillory::csv_import {
namespace {

namespace fs = std::filesystem;
using fakes::FailingFileSys;
using fakes::FsOp;
using fakes::write_file;

// Called from a FailingFileSys hook to grow a file while it is being read; the file is opened in
// append mode so the bytes already there stay in place.
void append_to_file(const fs::path& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << std::string(count, 'z');
}

// Linux only: counts the entries of /proc/self/fd. The iterator's own descriptor is listed in
// every count alike, so two counts can be compared.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ReadImportFile : public testing::Test {
 protected:
  // Every descriptor opened is closed again, whatever the outcome.
  void TearDown() override { EXPECT_EQ(open_descriptor_count(), descriptors_before_); }

  // Taken when the fixture is constructed, before the test body runs; TearDown expects the same
  // count again.
  std::size_t descriptors_before_ = open_descriptor_count();

  fakes::TempDir dir_;
  platform::linux_backend::PosixFileSys real_;
  // Declared after real_ so that the object it wraps is built first and outlives it.
  FailingFileSys fs_{real_};
};

// The limit is inclusive: a file of exactly kMaxImportFileBytes is read whole.
TEST_F(ReadImportFile, ReadsAFileOfExactlyTheLimit) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, std::string(kMaxImportFileBytes, 'x'));
  const auto bytes = read_import_file(fs_, path);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), kMaxImportFileBytes);
}

// No Open call shows the size is judged from the file's metadata alone; one byte over is enough to
// refuse.
TEST_F(ReadImportFile, OneByteOverTheLimitIsRefusedBeforeOpening) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, std::string(kMaxImportFileBytes + 1, 'x'));
  const auto bytes = read_import_file(fs_, path);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::TooLarge));
  EXPECT_EQ(fs_.calls(FsOp::Open), 0u);
}

TEST_F(ReadImportFile, AnEmptyFileReadsAsNoBytes) {
  write_file(dir_ / "empty.csv", "");
  const auto bytes = read_import_file(fs_, dir_ / "empty.csv");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->empty());
}

// A missing path, a directory, a symlink to a regular file and a FIFO all give Io. Zero Open calls
// over all four show the type is judged first, and that a link is refused rather than followed.
TEST_F(ReadImportFile, AnythingButARegularFileIsRefusedWithoutOpeningIt) {
  write_file(dir_ / "real.csv", "name,url,username,password,note\n");
  fs::create_directory(dir_ / "folder.csv");
  fs::create_symlink(dir_ / "real.csv", dir_ / "link.csv");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.csv").c_str(), 0600), 0);

  for (const char* name : {"missing.csv", "folder.csv", "link.csv", "fifo.csv"}) {
    const auto bytes = read_import_file(fs_, dir_ / name);
    ASSERT_FALSE(bytes.ok()) << name;
    EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::Io)) << name;
  }
  EXPECT_EQ(fs_.calls(FsOp::Open), 0u);
}

// The hook runs just before the first Open and replaces the checked file with a link to another
// file, so only the open itself can notice; Io here means it does not follow links.
TEST_F(ReadImportFile, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, "picked");
  write_file(dir_ / "elsewhere.csv", "name,url,username,password,note\nsecret,,,pw,\n");
  fs_.before_call(FsOp::Open, 1, [&] {
    fs::remove(path);
    fs::create_symlink(dir_ / "elsewhere.csv", path);
  });
  const auto bytes = read_import_file(fs_, path);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::Io));
}

// Opening a FIFO with no writer would wait for one. Io with no Read call shows the open does not
// wait and the descriptor's type is checked before anything is read.
TEST_F(ReadImportFile, AFifoSwappedInAfterTheCheckIsRefusedWithoutBlocking) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, "picked");
  fs_.before_call(FsOp::Open, 1, [&] {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  });
  const auto bytes = read_import_file(fs_, path);  // a blocking open would hang here
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::Io));
  EXPECT_EQ(fs_.calls(FsOp::Read), 0u);
}

// 10 bytes at the check, 100,000 more before the first read: 100,010 shows reading goes on to the
// end of the file rather than stopping at the size first seen.
TEST_F(ReadImportFile, AFileThatGrowsWhileReadIsReadWholeUpToTheLimit) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, "0123456789");
  fs_.before_call(FsOp::Read, 1, [&] { append_to_file(path, 100'000); });
  const auto grown = read_import_file(fs_, path);
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(grown->size(), 100'010u);
}

// kMaxImportFileBytes - 10 + 11 is one byte over, noticed only while reading, and still TooLarge.
TEST_F(ReadImportFile, AFileThatGrowsPastTheLimitWhileReadIsTooLarge) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, std::string(kMaxImportFileBytes - 10, 'x'));
  fs_.before_call(FsOp::Read, 1, [&] { append_to_file(path, 11); });
  const auto bytes = read_import_file(fs_, path);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::TooLarge));
}

// The 32-byte header line read whole after EINTR shows an interrupted read is retried rather than
// failing.
TEST_F(ReadImportFile, FailedCallsAreIoAndAnInterruptedReadIsRepeated) {
  const fs::path path = dir_ / "export.csv";
  write_file(path, "name,url,username,password,note\n");

  fs_.fail_call(FsOp::Read, 1, EINTR);
  const auto interrupted = read_import_file(fs_, path);
  ASSERT_TRUE(interrupted.ok());
  EXPECT_EQ(interrupted->size(), 32u);

  struct Failure {
    FsOp op;
    int error;
  };
  for (const Failure f : {Failure{FsOp::Lstat, EACCES}, Failure{FsOp::Open, EACCES},
                          Failure{FsOp::Fstat, EIO}, Failure{FsOp::Read, EIO}}) {
    // A fresh FailingFileSys for each case, so one case's failure and call counts do not carry
    // into the next.
    FailingFileSys failing(real_);
    failing.fail_call(f.op, 1, f.error);
    const auto bytes = read_import_file(failing, path);
    ASSERT_FALSE(bytes.ok()) << fakes::fs_op_name(f.op);
    EXPECT_EQ(bytes.error(), ImportError(ImportErrorKind::Io)) << fakes::fs_op_name(f.op);
  }
}

// Removing a file that is already gone is DeleteFailed, not success.
TEST(RemoveImportFile, RemovesTheFileOrAnswersDeleteFailed) {
  fakes::TempDir dir;
  platform::linux_backend::PosixFileSys fs;
  write_file(dir / "export.csv", "x");
  EXPECT_TRUE(remove_import_file(fs, dir / "export.csv").ok());
  EXPECT_FALSE(fs::exists(dir / "export.csv"));

  const auto again = remove_import_file(fs, dir / "export.csv");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), ImportError(ImportErrorKind::DeleteFailed));
}

// The link is removed and its target stays.
TEST(RemoveImportFile, RemovesALinkAndNotItsTarget) {
  fakes::TempDir dir;
  platform::linux_backend::PosixFileSys fs;
  write_file(dir / "target.csv", "x");
  fs::create_symlink(dir / "target.csv", dir / "link.csv");
  EXPECT_TRUE(remove_import_file(fs, dir / "link.csv").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "link.csv"));
  EXPECT_TRUE(fs::exists(dir / "target.csv"));
}

// --- the fixtures, from the file to the preview ---

struct FixtureCase {
  const char* file;
  // Set when parsing is expected to fail; the members after it are then not checked.
  std::optional<ImportError> error;
  CsvFormat format = CsvFormat::Apple;
  std::size_t rows = 0;
  std::uint32_t skipped = 0;
};

class ImportFixtures : public testing::TestWithParam<FixtureCase> {};

// Every fixture must read; the error cases fail only in parsing.
TEST_P(ImportFixtures, ReadAndParseToTheResultTheirNameGives) {
  const FixtureCase& c = GetParam();
  platform::linux_backend::PosixFileSys fs;
  auto bytes = read_import_file(fs, fs::path(QUILLORY_CSV_TEST_DATA) / c.file);
  ASSERT_TRUE(bytes.ok()) << c.file;
  const auto preview = parse_import_bytes(std::move(bytes).value());
  if (c.error) {
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error(), *c.error);
    return;
  }
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->format, c.format);
  EXPECT_EQ(preview->rows.size(), c.rows);
  EXPECT_EQ(preview->skipped, c.skipped);
  // No fixture reaches the row limit.
  EXPECT_FALSE(preview->truncated);
}

// Names come from the file names, e.g. "1password_one_row.csv" becomes 1password_one_row_csv.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFixtures,
    testing::Values(FixtureCase{"chrome_two_rows.csv", {}, CsvFormat::Chrome, 2, 0},
                    FixtureCase{"apple_one_row_with_totp.csv", {}, CsvFormat::Apple, 1, 0},
                    FixtureCase{"bitwarden_two_rows_one_skipped.csv", {}, CsvFormat::Bitwarden, 2, 1},
                    FixtureCase{"firefox_one_row_host_title.csv", {}, CsvFormat::Firefox, 1, 0},
                    FixtureCase{"1password_one_row.csv", {}, CsvFormat::OnePassword, 1, 0},
                    FixtureCase{"bom_chrome_one_row.csv", {}, CsvFormat::Chrome, 1, 0},
                    FixtureCase{"latin1_not_utf8.csv", ImportError(ImportErrorKind::NotUtf8)},
                    FixtureCase{"unknown_format_1_column.csv", ImportError::unknown_format(1)},
                    FixtureCase{"unknown_format_3_columns.csv", ImportError::unknown_format(3)},
                    FixtureCase{"unterminated_quote_parse_error.csv", ImportError(ImportErrorKind::Parse)}),
    [](const auto& p) { return testing_support::case_name(p.param.file); });

TEST(ImportFixtures, TheirRowsCarryTheExportedFields) {
  platform::linux_backend::PosixFileSys fs;
  // Reports failures without stopping and returns an empty preview, so the ASSERT on the row count
  // below ends the test instead of indexing into nothing.
  const auto open = [&fs](const char* file) {
    auto bytes = read_import_file(fs, fs::path(QUILLORY_CSV_TEST_DATA) / file);
    EXPECT_TRUE(bytes.ok());
    auto preview = parse_import_bytes(bytes.ok() ? std::move(bytes).value() : SecureBytes{});
    EXPECT_TRUE(preview.ok());
    return preview.ok() ? std::move(preview).value() : ImportPreview{};
  };
  const ImportPreview chrome = open("chrome_two_rows.csv");
  ASSERT_EQ(chrome.rows.size(), 2u);
  EXPECT_EQ(chrome.rows[1].title.view(), "accounts.example.org");
  // A quoted cell keeps its line break inside the notes.
  EXPECT_EQ(chrome.rows[1].notes.view(), "first line\nsecond line");

  const ImportPreview apple = open("apple_one_row_with_totp.csv");
  ASSERT_EQ(apple.rows.size(), 1u);
  EXPECT_EQ(apple.rows[0].totp_secret.view(), "JBFHX9CSUMMI2IFV");
  EXPECT_TRUE(apple.rows[0].notes.empty());

  const ImportPreview firefox = open("firefox_one_row_host_title.csv");
  ASSERT_EQ(firefox.rows.size(), 1u);
  EXPECT_EQ(firefox.rows[0].title.view(), "shop.example.com");
  // The comma inside the password shows the cell was quoted and kept whole.
  EXPECT_EQ(firefox.rows[0].password.view(), "p@ss,word");

  const ImportPreview onepassword = open("1password_one_row.csv");
  ASSERT_EQ(onepassword.rows.size(), 1u);
  // A doubled quote inside a quoted cell reads back as one quote.
  EXPECT_EQ(onepassword.rows[0].password.view(), "quote \" inside");
}

}  // namespace
}  // namespace quillory::csv_import
