// The `vault` argument of save_vault, read from a JsonDocument, beside the
// file text's reader on the same texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json_document.h"
#include "vault/vault_argument_cases.h"
#include "vault/vault_json.h"
#include "vault/vault_json_read.h"

namespace quillory::vault {
namespace {

using namespace quillory::vault::testing;
using platform::JsonDocument;
using platform::JsonValueReader;

// Maps each outcome to one comparable string: "unreadable" when the text is not a JsonDocument,
// the reader's own error text, or "ok". out is written only on success, so it may be null when
// only the message matters.
std::string from_document(std::string_view text, Vault* out = nullptr) {
  std::optional<JsonDocument> document = JsonDocument::read(text);
  if (!document) return "unreadable";
  auto result = vault_from_value(document->root());
  if (!result.ok()) return result.error();
  if (out != nullptr) *out = std::move(result).value();
  return "ok";
}

// Each shared case must give its result when read from a document. text_agrees says whether the
// file-text reader gives that same result. EXPECT_NE makes a case marked as differing fail once
// the two readers start to agree.
TEST(VaultValueReader, GivesEachCaseItsResultAndAgreesWithTheTextWhereTheInputsDoNotDiffer) {
  for (const VaultArgumentCase& c : vault_argument_cases()) {
    // Only the first 300 characters of a case text go into the failure message.
    EXPECT_EQ(from_document(c.text), c.result) << c.text.substr(0, 300);
    if (c.text_agrees) {
      EXPECT_EQ(text_reading(c.text), c.result) << c.text.substr(0, 300);
    } else {
      EXPECT_NE(text_reading(c.text), c.result) << c.text.substr(0, 300);
    }
  }
}

// The document reader keeps the later "id" ("second"), while the text reader refuses the repeated
// member.
TEST(VaultValueReader, TakesTheLastOfARepeatedMemberWhereTheTextRefusesIt) {
  const std::string text = vault_with_entry(
      R"({"id":"first","title":"T","username":"u","password":"p","id":"second",)" + std::string(kEntryTail));
  EXPECT_EQ(text_reading(text), "duplicate field `id`");
  Vault vault;
  ASSERT_EQ(from_document(text, &vault), "ok");
  ASSERT_EQ(vault.entries.size(), 1U);
  EXPECT_EQ(vault.entries[0].id.view(), "second");
}

// -0 reads as 0, -60 is refused as out of range for u16, and 60.0 is refused by type even though
// its value is whole.
TEST(VaultValueReader, ReadsMinusZeroAsZeroAndRefusesNumbersOutsideTheWidth) {
  Vault vault;
  ASSERT_EQ(from_document(vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":-0})"), &vault),
            "ok");
  EXPECT_EQ(vault.settings.clipboardClearSeconds, 0);
  EXPECT_EQ(from_document(vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":-60})")),
            "invalid value: integer, expected u16");
  EXPECT_EQ(from_document(vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":60.0})")),
            "invalid type: floating point, expected u16");
}

// Comparing with the text reader alone would pass if both dropped a member. The checks after it
// pin url, projectId, an icon that is present but empty (not absent), and a generator length of
// 128.
TEST(VaultValueReader, ReadsEveryMemberLikeTheTextReader) {
  const std::string text(kEveryMemberVault);
  auto from_file = read_vault_text(text);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  Vault read;
  ASSERT_EQ(from_document(text, &read), "ok");
  EXPECT_EQ(read, from_file.value());
  EXPECT_EQ(read.entries[0].url, OptionalText("https://legacy"));
  EXPECT_EQ(read.entries[0].projectId, OptionalText("p0"));
  EXPECT_EQ(read.categories[0].icon, OptionalText(""));
  EXPECT_EQ(read.settings.generator.length, 128);
}

// Each record read alone from a document, as save_vault's reader reads it
// inside a vault.
template <class Record>
std::string read_record_alone(std::string_view text, Record& out) {
  std::optional<JsonDocument> document = JsonDocument::read(text);
  if (!document) return "unreadable";
  // The reader records the error text that deserialize's false result points to.
  JsonValueReader reader(document->root());
  return deserialize(reader, out) ? "ok" : reader.error();
}

// CustomField takes its members in any order. A three-element array is too long for
// PasswordHistoryItem. "{}" gives default GeneratorSettings, while Settings in array form needs
// all 10 elements. Missing required members are named, and null is refused as an Entry.
TEST(VaultValueReader, RecordPiecesReadTheirOwnValues) {
  CustomField field;
  ASSERT_EQ(read_record_alone(R"({"hidden":false,"value":"v","label":"l"})", field), "ok");
  EXPECT_EQ(field, (CustomField{"l", "v", false}));
  PasswordHistoryItem item;
  EXPECT_EQ(read_record_alone(R"(["a","b","c"])", item),
            "invalid length 3, expected fewer elements in array");
  GeneratorSettings generator;
  ASSERT_EQ(read_record_alone("{}", generator), "ok");
  EXPECT_EQ(generator, GeneratorSettings{});
  Settings settings;
  EXPECT_EQ(read_record_alone("[]", settings), "invalid length 0, expected struct Settings with 10 elements");
  Category category;
  EXPECT_EQ(read_record_alone(R"({"id":"c","name":"n"})", category), "missing field `sortOrder`");
  Project project;
  EXPECT_EQ(read_record_alone(R"({"id":"p"})", project), "missing field `name`");
  Entry entry;
  EXPECT_EQ(read_record_alone("null", entry), "invalid type: null, expected struct Entry");
}

}  // namespace
}  // namespace quillory::vault
