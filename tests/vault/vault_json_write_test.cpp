/*
 * Checks serialize_vault's output byte for byte: compact JSON with members in a fixed order,
 * optional members left out when absent, and strings escaped with the fewest escapes. It also
 * checks that the output buffer grows past its size estimate, and that what is written reads back
 * the same through both readers, read_vault_text on the text and vault_from_value on a
 * JsonDocument. two_category_vault supplies a small base vault that most tests edit.
 * written_entries cuts the entries array out of the written text so that a test can compare just
 * that part.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json_document.h"

#include "vault/vault_generator.h"
#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

// serialize_vault returns SecureBytes; as_text views them as text so a test can compare and search
// them as a std::string.
std::string written(const Vault& vault) {
  return std::string(as_text(serialize_vault(vault)));
}

// Icons are left as nullopt so the written categories carry no "icon" member. autoLockMinutes is
// set to 5 and every other setting keeps its default, which is the combination
// kDefaultSettingsText spells out.
Vault two_category_vault() {
  Vault vault;
  vault.schemaVersion = 2;
  vault.categories.push_back({"3f2b8c1e-8d4a-4c6e-9b1a-2f3e4d5c6b7a", "Home", std::nullopt, 0});
  vault.categories.push_back({"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "Work", std::nullopt, 1});
  vault.settings.autoLockMinutes = 5;
  return vault;
}

// Written settings for two_category_vault: autoLockMinutes as set there, every other value a
// Settings default, so changing a default breaks this text.
constexpr std::string_view kDefaultSettingsText =
    R"({"autoLockMinutes":5,"clipboardClearSeconds":30,"theme":"system","revealSeconds":15,"backupsToKeep":5,)"
    R"("generator":{"length":20,"lower":true,"upper":true,"digits":true,"symbols":true,"excludeAmbiguous":false},)"
    R"("showMascot":true,"fontSize":"md","biometricReauthDays":14,"askToEnableTouchId":true})";

// No spaces or newlines anywhere, and empty projects and entries are still written as [] rather
// than left out.
TEST(VaultWriter, WritesADefaultLikeVaultAsCompactJson) {
  const std::string expected =
      R"({"schemaVersion":2,"categories":[{"id":"3f2b8c1e-8d4a-4c6e-9b1a-2f3e4d5c6b7a","name":"Home","sortOrder":0},)"
      R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","name":"Work","sortOrder":1}],"projects":[],"entries":[],)"
      R"("settings":)" +
      std::string(kDefaultSettingsText) + "}";
  EXPECT_EQ(written(two_category_vault()), expected);
}

TEST(VaultWriter, EscapesTextsWithTheFewestEscapes) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  Vault vault = two_category_vault();
  vault.categories[0].name = Text(all_controls + "\"\\/\x7F" + "é€😀");
  const std::string text = written(vault);
  const std::string expected_name =
      R"("name":"\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
      R"(\"\\/)"
      "\x7F"
      "é€😀\"";
  EXPECT_NE(text.find(expected_name), std::string::npos) << text;
  auto back = read_vault_text(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->categories[0].name, vault.categories[0].name);
}

// Texts are scanned for bytes to escape sixteen at a time, into a buffer sized
// from an estimate that assumes few escapes.
TEST(VaultWriter, EscapesEachSpecialByteAtEveryOffsetAndOutgrowsItsSizeEstimate) {
  // A byte as it sits in the name, and the exact bytes the writer must put out for it.
  struct Special {
    std::string byte;
    std::string written;
  };
  const std::vector<Special> specials = {
      {"\"", R"(\")"},       {"\\", R"(\\)"},  {"\n", R"(\n)"},          {std::string(1, '\0'), R"(\u0000)"},
      {"\x1F", R"(\u001f)"}, {"\x7F", "\x7F"}, {"\xC3\xA9", "\xC3\xA9"}, {" ", " "},
  };
  // Names of length+1 bytes, up to 41, with the special byte moved through every position from
  // first to last. This crosses the sixteen-byte scan blocks and the leftover tail after them.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const Special& special : specials) {
        Vault vault = two_category_vault();
        const std::string before(at, 'a');
        const std::string after(length - at, 'b');
        vault.categories[0].name = Text(before + special.byte + after);
        // The trailing `",` holds because sortOrder always follows name in a category.
        const std::string expected = R"("name":")" + before + special.written + after + R"(",)";
        EXPECT_NE(written(vault).find(expected), std::string::npos) << length << " " << at;
      }
    }
  }

  // Six bytes written for each byte of the text: far beyond the estimate.
  Vault vault = two_category_vault();
  vault.categories[1].name = Text(std::string(5000, '\x01'));
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += R"(\u0001)";
  const std::string text = written(vault);
  EXPECT_NE(text.find(R"("name":")" + expected + R"(",)"), std::string::npos);
  auto back = read_vault_text(text);
  ASSERT_TRUE(back.ok()) << back.error();
  // The whole vault, not just the name, must survive the oversized write and the read back.
  EXPECT_EQ(*back, vault);
}

// Only the required texts are set; every optional member stays absent, the lists stay empty and
// favorite keeps its default.
Entry minimal_entry() {
  Entry entry;
  entry.id = "e1";
  entry.title = "T";
  entry.username = "u";
  entry.password = "p";
  entry.categoryId = "c1";
  entry.createdAt = "c";
  entry.updatedAt = "u";
  return entry;
}

// Takes the text after `"entries":` (10 characters) up to `,"settings":`, which gives the entries
// array alone. This depends on settings being written right after entries.
std::string written_entries(const Vault& vault) {
  const std::string text = written(vault);
  const std::size_t start = text.find(R"("entries":)") + 10;
  const std::size_t end = text.find(R"(,"settings":)");
  return text.substr(start, end - start);
}

// First expectation: the list members are written even when empty, and absent optionals are
// skipped. In the second, url and projectId are set yet missing from the expected text, so the
// writer leaves those two members out.
TEST(VaultWriter, WritesEntryMembersInDeclarationOrderAndOptionalOnesOnlyWhenPresent) {
  Vault vault = two_category_vault();
  vault.entries.push_back(minimal_entry());
  EXPECT_EQ(written_entries(vault),
            R"([{"id":"e1","title":"T","username":"u","password":"p","urls":[],"customFields":[],"tags":[],)"
            R"("categoryId":"c1","projectIds":[],"passwordHistory":[],"favorite":false,"createdAt":"c",)"
            R"("updatedAt":"u"}])");

  Entry& full = vault.entries[0];
  full.urls = {"https://a", "https://b"};
  full.url = Text("https://legacy");
  // An empty but present notes is still written, as "notes":"".
  full.notes = Text("");
  full.totpSecret = Text("JBSWY3DP");
  full.customFields = {{"PIN", "1234", true}, {"Q", "A", false}};
  full.tags = {"x"};
  full.projectIds = {"p1", "p2"};
  full.projectId = Text("p0");
  full.passwordChangedAt = Text("2024-01-01T00:00:00Z");
  full.passwordHistory = {{"old", "2023-01-01T00:00:00Z"}};
  full.deletedAt = Text("2024-02-01T00:00:00Z");
  full.favorite = true;
  EXPECT_EQ(
      written_entries(vault),
      R"([{"id":"e1","title":"T","username":"u","password":"p","urls":["https://a","https://b"],"notes":"",)"
      R"("totpSecret":"JBSWY3DP","customFields":[{"label":"PIN","value":"1234","hidden":true},)"
      R"({"label":"Q","value":"A","hidden":false}],"tags":["x"],"categoryId":"c1","projectIds":["p1","p2"],)"
      R"("passwordChangedAt":"2024-01-01T00:00:00Z","passwordHistory":[{"password":"old",)"
      R"("changedAt":"2023-01-01T00:00:00Z"}],"deletedAt":"2024-02-01T00:00:00Z","favorite":true,)"
      R"("createdAt":"c","updatedAt":"u"}])");
}

// Reading and then writing puts members back in declaration order. The unknown settings member and
// the null "client" are not written, and the generator's array form [12] comes back as length 12
// with default flags. The extreme values -3, 2147483647 and 4294967295 are written unchanged.
TEST(VaultWriter, WritesCategoryProjectAndSettingsMembersAsRead) {
  auto read = read_vault_text(
      R"({"schemaVersion":7,"categories":[{"id":"c","name":"n","icon":"","sortOrder":-3},)"
      R"({"sortOrder":2147483647,"name":"m","id":"d"}],"projects":[{"notes":"x","id":"p","name":"P",)"
      R"("createdAt":"a","updatedAt":"b","client":null}],"entries":[],)"
      R"("settings":{"unknown":[1],"generator":[12],"autoLockMinutes":4294967295}})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(
      written(read.value()),
      R"({"schemaVersion":7,"categories":[{"id":"c","name":"n","icon":"","sortOrder":-3},)"
      R"({"id":"d","name":"m","sortOrder":2147483647}],"projects":[{"id":"p","name":"P","notes":"x",)"
      R"("createdAt":"a","updatedAt":"b"}],"entries":[],"settings":{"autoLockMinutes":4294967295,)"
      R"("clipboardClearSeconds":30,"theme":"system","revealSeconds":15,"backupsToKeep":5,"generator":)"
      R"({"length":12,"lower":true,"upper":true,"digits":true,"symbols":true,"excludeAmbiguous":false},)"
      R"("showMascot":true,"fontSize":"md","biometricReauthDays":14,"askToEnableTouchId":true}})");
}

// A generated vault must come back equal through both readers. Serializing what the text reader
// gave must reproduce the same bytes, so the written output depends only on the vault's values.
TEST(VaultWriter, ReadingWhatWasWrittenGivesTheSameVaultFromBothInputs) {
  const Vault vault = testing::generate_vault(300);
  const SecureBytes bytes = serialize_vault(vault);
  auto from_text = read_vault_text(as_text(bytes));
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(from_text.value(), vault);
  std::optional<platform::JsonDocument> document = platform::JsonDocument::read(as_text(bytes));
  ASSERT_TRUE(document);
  auto from_argument = vault_from_value(document->root());
  ASSERT_TRUE(from_argument.ok()) << from_argument.error();
  EXPECT_EQ(from_argument.value(), vault);
  EXPECT_EQ(serialize_vault(from_text.value()), bytes);
}

}  // namespace
}  // namespace quillory::vault
