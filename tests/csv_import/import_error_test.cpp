/*
 * Checks import error values. unknown_format builds its message from a column count, and errors
 * with different counts compare unequal. Every row of kImportErrors must give a distinct code, a
 * zero column count and its fixed message. Nine codes in all are expected, and the "locked" code
 * keeps the vault's message.
 */
#include "csv_import/import_error.h"

#include <gtest/gtest.h>

#include <set>

namespace quillory::csv_import {
namespace {

TEST(ImportError, UnknownFormatRepeatsTheColumnCountInItsMessage) {
  const ImportError e = ImportError::unknown_format(3);
  EXPECT_EQ(e.code(), "importUnknownFormat");
  EXPECT_EQ(
      e.message(),
      "unrecognized CSV with 3 columns. Supported formats: Apple Passwords, Chrome/Edge/Brave, Firefox, "
      "Bitwarden, 1Password");
  EXPECT_EQ(ImportError::unknown_format(0).message().substr(0, 25), "unrecognized CSV with 0 c");
  EXPECT_NE(ImportError::unknown_format(3), ImportError::unknown_format(4));
}

TEST(ImportError, EveryKindHasItsOwnRowCodeAndFixedMessage) {
  std::set<std::string_view> codes;
  for (const ImportErrorInfo& row : kImportErrors) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    const ImportError e(row.value);
    EXPECT_EQ(e.column_count(), 0u);
    // UnknownFormat is skipped because its message is built from the column count, as the
    // zero-count check above shows.
    if (row.value != ImportErrorKind::UnknownFormat) {
      EXPECT_EQ(e.message(), row.message);
    }
  }
  EXPECT_EQ(codes.size(), 9u);
  // "locked" is shared with the vault table and must keep its message there.
  EXPECT_EQ(ImportError(ImportErrorKind::Locked).code(), "locked");
  EXPECT_EQ(ImportError(ImportErrorKind::Locked).message(), "vault is locked");
}

}  // namespace
}  // namespace quillory::csv_import
