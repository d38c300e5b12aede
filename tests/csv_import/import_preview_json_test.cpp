/*
 * Checks the JSON text that write_import_preview_json builds from an ImportPreview: members in a
 * fixed order, the format written as its id, and url, notes and totpSecret left out when empty
 * while title, username and password are always written. Escaping is checked both as text and by
 * reading the output back with nlohmann::json.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "csv_import/import_preview.h"

namespace quillory::csv_import {
namespace {

TEST(ImportPreviewJson, WritesMembersInOrderAndOmitsEmptyOptionalOnes) {
  ImportPreview preview;
  preview.format = CsvFormat::OnePassword;
  preview.skipped = 3;
  preview.truncated = true;
  ImportRow full{"T", "U", "P", "https://x.example", "N", "S"};
  // Empty username and password are still written; empty url, notes and secret are not.
  ImportRow bare{"Untitled", "", "", "", "", ""};
  ImportRow secret_only{"A", "", "pw", "", "", "JBSW"};
  preview.rows = {full, bare, secret_only};

  EXPECT_EQ(
      write_import_preview_json(preview).view(),
      R"({"format":"1password","rows":[)"
      R"({"title":"T","username":"U","password":"P","url":"https://x.example","notes":"N","totpSecret":"S"},)"
      R"({"title":"Untitled","username":"","password":""},)"
      R"({"title":"A","username":"","password":"pw","totpSecret":"JBSW"}],)"
      R"("skipped":3,"truncated":true})");
}

TEST(ImportPreviewJson, AnEmptyPreviewIsAnEmptyRowList) {
  ImportPreview preview;
  preview.format = CsvFormat::Firefox;
  EXPECT_EQ(write_import_preview_json(preview).view(),
            R"({"format":"firefox","rows":[],"skipped":0,"truncated":false})");
}

TEST(ImportPreviewJson, EscapesQuotesBackslashesAndControlCharactersAndKeepsUnicode) {
  ImportPreview preview;
  // The NUL is appended as a char because a string literal would end there.
  const std::string notes =
      std::string("a\"b\\c\nd\re\tf\bg\fh") + '\x01' + '\x1f' + '\0' + "\x7f é 😀 \u2028";
  preview.rows.push_back(ImportRow{"T", "", "", "", SecureText(notes), ""});
  const SecureText text = write_import_preview_json(preview);
  // Only the escapes are compared as text; DEL, é, the emoji and U+2028 are checked by the round
  // trip below.
  EXPECT_NE(text.view().find(R"("notes":"a\"b\\c\nd\re\tf\bg\fh\u0001\u001f\u0000)"), std::string_view::npos);
  // Read back by an independent parser, every byte comes back.
  const auto json = nlohmann::json::parse(text.view());
  EXPECT_EQ(json["rows"][0]["notes"].get<std::string>(), notes);
}

}  // namespace
}  // namespace quillory::csv_import
