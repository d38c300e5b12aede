/*
 * Tests the reader that builds a Vault from an already parsed JSON tree, and holds it to the text
 * reader's results. read_tree turns each outcome into one string, either the error text or "ok",
 * so every check is a single comparison. The cases cover the shared argument table, a repeated
 * member, the order in which faults are found, integers made by code rather than by parsing, a
 * vault with every member, and each record piece read on its own.
 */
#include "reference/tree_vault_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/vault_argument_cases.h"
#include "vault/vault_json.h"

namespace quillory::reference {
namespace {

using namespace quillory::vault;
using namespace quillory::vault::testing;
using nlohmann::json;

// Returns the reader's error text, or "ok" after moving the vault into out when out is given; on
// failure out is left as it was.
std::string read_tree(const json& value, Vault* out = nullptr) {
  auto result = vault_from_tree(value);
  if (!result.ok()) return result.error();
  if (out != nullptr) *out = std::move(result).value();
  return "ok";
}

// The shared table, which the program's reader is held to as well.
TEST(TreeVaultReader, ReadsTheSharedCases) {
  for (const VaultArgumentCase& c : vault_argument_cases()) {
    // Streaming the case text names the failing case in the report.
    EXPECT_EQ(read_tree(json::parse(c.text)), c.result) << c.text;
  }
}

// The parsed tree keeps only the later "id", so the tree reader accepts the entry with id "second"
// where the text reader refuses the repeat.
TEST(TreeVaultReader, TakesTheLastOfARepeatedMemberWhereTheTextRefusesIt) {
  const std::string text = vault_with_entry(
      R"({"id":"first","title":"T","username":"u","password":"p","id":"second",)" + std::string(kEntryTail));
  EXPECT_EQ(text_reading(text), "duplicate field `id`");
  Vault vault;
  ASSERT_EQ(read_tree(json::parse(text), &vault), "ok");
  ASSERT_EQ(vault.entries.size(), 1U);
  EXPECT_EQ(vault.entries[0].id.view(), "second");
}

// The tree's objects are key-sorted maps, so the tree reader meets "favorite" before "title" and
// reports the boolean fault rather than the text reader's string fault.
TEST(TreeVaultReader, ReportsTheFaultUnderTheSmallestNameFirst) {
  // "title" comes first in the text, "favorite" first in byte order.
  const std::string text = vault_with_entry(
      R"({"title":5,"favorite":"no","id":"e1","username":"u","password":"p",)" + std::string(kEntryTail));
  EXPECT_EQ(text_reading(text), "invalid type: integer, expected a string");
  EXPECT_EQ(read_tree(json::parse(text)), "invalid type: string, expected a boolean");
}

// A value of 60 stored as a signed integer must pass like a parsed one, -60 must fail as out of
// range for u16, and 60.0 must fail by type.
TEST(TreeVaultReader, AcceptsSignedTreeIntegersWithinTheWidth) {
  // Values built by code (not parsed) are signed integers in the tree.
  json settings = {{"autoLockMinutes", 5}, {"length", 3}};
  settings["clipboardClearSeconds"] = std::int64_t{60};
  json vault = {{"categories", json::array()},
                {"projects", json::array()},
                {"entries", json::array()},
                {"settings", settings}};
  Vault out;
  ASSERT_EQ(read_tree(vault, &out), "ok");
  EXPECT_EQ(out.settings.clipboardClearSeconds, 60);
  vault["settings"]["clipboardClearSeconds"] = std::int64_t{-60};
  EXPECT_EQ(read_tree(vault), "invalid value: integer, expected u16");
  vault["settings"]["clipboardClearSeconds"] = 60.0;
  EXPECT_EQ(read_tree(vault), "invalid type: floating point, expected u16");
}

// Both readers must give equal vaults; the extra checks also keep an empty icon distinct from an
// absent one.
TEST(TreeVaultReader, ReadsEveryMemberLikeTheTextReader) {
  const std::string text(kEveryMemberVault);
  auto from_file = read_vault_text(text);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  Vault tree;
  ASSERT_EQ(read_tree(json::parse(text), &tree), "ok");
  EXPECT_EQ(tree, from_file.value());
  EXPECT_EQ(tree.entries[0].url, OptionalText("https://legacy"));
  EXPECT_EQ(tree.entries[0].projectId, OptionalText("p0"));
  EXPECT_EQ(tree.categories[0].icon, OptionalText(""));
  EXPECT_EQ(tree.settings.generator.length, 128);
}

// Each from_tree overload reads one piece and, on failure, writes its message into error.
TEST(TreeVaultReader, RecordPiecesReadTheirOwnValues) {
  std::string error;
  std::vector<Entry> entries;
  EXPECT_FALSE(from_tree(json(nullptr), entries, error));
  EXPECT_EQ(error, "invalid type: null, expected a sequence");
  CustomField field;
  // Members may come in any order.
  ASSERT_TRUE(from_tree(json::parse(R"({"hidden":false,"value":"v","label":"l"})"), field, error));
  EXPECT_EQ(field, (CustomField{"l", "v", false}));
  PasswordHistoryItem item;
  EXPECT_FALSE(from_tree(json::parse(R"(["a","b","c"])"), item, error));
  EXPECT_EQ(error, "invalid length 3, expected fewer elements in array");
  GeneratorSettings generator;
  // An empty object gives every generator setting its default.
  ASSERT_TRUE(from_tree(json::object(), generator, error));
  EXPECT_EQ(generator, GeneratorSettings{});
  Settings settings;
  EXPECT_FALSE(from_tree(json::array(), settings, error));
  // A sequence is read by position, and Settings expects 10 of them.
  EXPECT_EQ(error, "invalid length 0, expected struct Settings with 10 elements");
  std::vector<Category> categories;
  EXPECT_FALSE(from_tree(json::parse(R"([{"id":"c","name":"n"}])"), categories, error));
  EXPECT_EQ(error, "missing field `sortOrder`");
  std::vector<Project> projects;
  EXPECT_FALSE(from_tree(json::parse(R"([{"id":"p"}])"), projects, error));
  EXPECT_EQ(error, "missing field `name`");
}

}  // namespace
}  // namespace quillory::reference
