#include "vault/vault_json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

using nlohmann::json;

std::string from_tree(const json& value, Vault* out = nullptr) {
  auto result = vault_from_value(value);
  if (!result.ok()) return result.error();
  if (out != nullptr) *out = std::move(result).value();
  return "ok";
}

std::string from_text(std::string_view text) {
  auto result = read_vault_text(text);
  return result.ok() ? "ok" : result.error();
}

std::string vault_with_entry(std::string_view entry) {
  return R"({"categories":[],"projects":[],"entries":[)" + std::string(entry) + R"(],"settings":[5]})";
}

std::string vault_with_settings(std::string_view settings) {
  return R"({"categories":[],"projects":[],"entries":[],"settings":)" + std::string(settings) + "}";
}

constexpr std::string_view kEntryHead = R"({"id":"e1","title":"T","username":"u","password":"p",)";
constexpr std::string_view kEntryTail =
    R"("customFields":[],"tags":[],"categoryId":"c1","createdAt":"c","updatedAt":"u"})";

std::string entry_with(std::string_view middle) {
  return std::string(kEntryHead) + std::string(middle) + std::string(kEntryTail);
}

struct Case {
  std::string text;
  std::string result;
};

// Faults on which the two inputs agree: a single fault per record.
TEST(VaultValueReader, GivesTheFileReadersMessagesForTheSameFaults) {
  const std::vector<Case> cases = {
      {vault_with_entry(entry_with("")), "ok"},
      {vault_with_entry(R"({"id":"e1"})"), "missing field `title`"},
      {vault_with_entry(entry_with(R"("urls":null,)")), "invalid type: null, expected a sequence"},
      {vault_with_entry(entry_with(R"("favorite":null,)")), "invalid type: null, expected a boolean"},
      {vault_with_entry(entry_with(R"("notes":null,"totpSecret":"",)")), "ok"},
      {vault_with_entry(entry_with(R"("notes":7,)")), "invalid type: integer, expected a string"},
      {vault_with_entry(entry_with(R"("urls":[1.5],)")), "invalid type: floating point, expected a string"},
      {vault_with_entry(entry_with(R"("extra":{"x":[null,{"y":[]}]},)")), "ok"},
      {vault_with_entry(R"({"customFields":[{"label":"l","value":"v"}]})"), "missing field `hidden`"},
      {vault_with_entry(entry_with(R"("passwordHistory":[["old","2024-01-01T00:00:00Z"]],)")), "ok"},
      {vault_with_entry(entry_with(R"("passwordHistory":[["old"]],)")),
       "invalid length 1, expected struct PasswordHistoryItem with 2 elements"},
      {vault_with_entry(
           R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c","u"])"),
       "ok"},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[],[],"c1"])"),
       "invalid length 17, expected struct Entry with 19 elements"},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[]])"),
       "invalid length 9, expected struct Entry with 19 elements"},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c"])"),
       "invalid length 18, expected struct Entry with 19 elements"},
      {vault_with_entry(
           R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c","u",1])"),
       "invalid length 20, expected fewer elements in array"},
      {vault_with_entry(R"("entry")"), "invalid type: string, expected struct Entry"},
      {vault_with_entry("null"), "invalid type: null, expected struct Entry"},
      {vault_with_settings(R"({"autoLockMinutes":5})"), "ok"},
      {vault_with_settings("{}"), "missing field `autoLockMinutes`"},
      {vault_with_settings("[0]"), "ok"},
      {vault_with_settings("[]"), "invalid length 0, expected struct Settings with 10 elements"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":70000})"),
       "invalid value: integer, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":-1})"),
       "invalid value: integer, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":30.0})"),
       "invalid type: floating point, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":2e1})"), "invalid type: floating point, expected u32"},
      {vault_with_settings(R"({"autoLockMinutes":"5"})"), "invalid type: string, expected u32"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":null})"),
       "invalid type: null, expected struct GeneratorSettings"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":[12]})"), "ok"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":256}})"),
       "invalid value: integer, expected u8"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":200}})"), "ok"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":[8,true,true,true,true,true,true]})"),
       "invalid length 7, expected fewer elements in array"},
      {R"({"categories":[],"entries":[],"settings":[5]})", "missing field `projects`"},
      {R"({"categories":null,"projects":[],"entries":[],"settings":[5]})",
       "invalid type: null, expected a sequence"},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-2147483648}],"projects":[],"entries":[],"settings":[5]})",
       "ok"},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-2147483649}],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected i32"},
      {R"({"categories":[],"projects":[["p","n",null,null,"c"]],"entries":[],"settings":[5]})",
       "invalid length 5, expected struct Project with 6 elements"},
      {R"({"schemaVersion":-1,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected u32"},
      {R"([2,[],[]])", "invalid length 3, expected struct Vault with 5 elements"},
      {R"([2,[],[],[],[5],null])", "invalid length 6, expected fewer elements in array"},
      {R"([2,[],[],[],[5]])", "ok"},
      {R"(true)", "invalid type: boolean, expected struct Vault"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_tree(json::parse(c.text)), c.result) << c.text;
    EXPECT_EQ(from_text(c.text), c.result) << c.text;
  }
}

TEST(VaultValueReader, TakesTheLastOfARepeatedMemberWhereTheTextRefusesIt) {
  const std::string text = vault_with_entry(
      R"({"id":"first","title":"T","username":"u","password":"p","id":"second",)" + std::string(kEntryTail));
  EXPECT_EQ(from_text(text), "duplicate field `id`");
  Vault vault;
  ASSERT_EQ(from_tree(json::parse(text), &vault), "ok");
  ASSERT_EQ(vault.entries.size(), 1U);
  EXPECT_EQ(vault.entries[0].id.view(), "second");
}

TEST(VaultValueReader, ReportsTheFaultUnderTheSmallestNameFirst) {
  // "title" comes first in the text, "favorite" first in byte order.
  const std::string text = vault_with_entry(
      R"({"title":5,"favorite":"no","id":"e1","username":"u","password":"p",)" + std::string(kEntryTail));
  EXPECT_EQ(from_text(text), "invalid type: integer, expected a string");
  EXPECT_EQ(from_tree(json::parse(text)), "invalid type: string, expected a boolean");
}

TEST(VaultValueReader, AcceptsSignedTreeIntegersWithinTheWidth) {
  // Values built by code (not parsed) are signed integers in the tree.
  json settings = {{"autoLockMinutes", 5}, {"length", 3}};
  settings["clipboardClearSeconds"] = std::int64_t{60};
  json vault = {{"categories", json::array()},
                {"projects", json::array()},
                {"entries", json::array()},
                {"settings", settings}};
  Vault out;
  ASSERT_EQ(from_tree(vault, &out), "ok");
  EXPECT_EQ(out.settings.clipboardClearSeconds, 60);
  vault["settings"]["clipboardClearSeconds"] = std::int64_t{-60};
  EXPECT_EQ(from_tree(vault), "invalid value: integer, expected u16");
  vault["settings"]["clipboardClearSeconds"] = 60.0;
  EXPECT_EQ(from_tree(vault), "invalid type: floating point, expected u16");
}

TEST(VaultValueReader, ReadsEveryMemberLikeTheTextReader) {
  const std::string text =
      R"({"schemaVersion":1,"categories":[{"id":"c1","name":" Home ","icon":"","sortOrder":-4}],)"
      R"("projects":[{"id":"p1","name":"P","client":"C","notes":null,"createdAt":"a","updatedAt":"b"}],)"
      R"("entries":[{"id":"e1","title":"T\u00e9","username":"u","password":"p\"w","urls":["https://x"],)"
      R"("url":"https://legacy","notes":"n\nn","totpSecret":"JBSWY3DP","customFields":[["l","v",true]],)"
      R"("tags":["a","b"],"categoryId":"c1","projectIds":["p1"],"projectId":"p0",)"
      R"("passwordChangedAt":"2024-01-01T00:00:00Z","passwordHistory":[{"password":"old","changedAt":"t"}],)"
      R"("deletedAt":"2024-02-01T00:00:00Z","favorite":true,"createdAt":"c","updatedAt":"u"}],)"
      R"("settings":{"autoLockMinutes":0,"clipboardClearSeconds":300,"theme":"light","revealSeconds":120,)"
      R"("backupsToKeep":20,"generator":{"length":128,"lower":false,"upper":false,"digits":false,"symbols":false,)"
      R"("excludeAmbiguous":true},"showMascot":false,"fontSize":"lg","biometricReauthDays":90,)"
      R"("askToEnableTouchId":false}})";
  auto from_file = read_vault_text(text);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  Vault tree;
  ASSERT_EQ(from_tree(json::parse(text), &tree), "ok");
  EXPECT_EQ(tree, from_file.value());
  EXPECT_EQ(tree.entries[0].url, OptionalText("https://legacy"));
  EXPECT_EQ(tree.entries[0].projectId, OptionalText("p0"));
  EXPECT_EQ(tree.categories[0].icon, OptionalText(""));
  EXPECT_EQ(tree.settings.generator.length, 128);
}

TEST(VaultValueReader, RecordPiecesReadTheirOwnValues) {
  std::string error;
  std::vector<Entry> entries;
  EXPECT_FALSE(from_value(json(nullptr), entries, error));
  EXPECT_EQ(error, "invalid type: null, expected a sequence");
  CustomField field;
  ASSERT_TRUE(from_value(json::parse(R"({"hidden":false,"value":"v","label":"l"})"), field, error));
  EXPECT_EQ(field, (CustomField{"l", "v", false}));
  PasswordHistoryItem item;
  EXPECT_FALSE(from_value(json::parse(R"(["a","b","c"])"), item, error));
  EXPECT_EQ(error, "invalid length 3, expected fewer elements in array");
  GeneratorSettings generator;
  ASSERT_TRUE(from_value(json::object(), generator, error));
  EXPECT_EQ(generator, GeneratorSettings{});
  Settings settings;
  EXPECT_FALSE(from_value(json::array(), settings, error));
  EXPECT_EQ(error, "invalid length 0, expected struct Settings with 10 elements");
  std::vector<Category> categories;
  EXPECT_FALSE(from_value(json::parse(R"([{"id":"c","name":"n"}])"), categories, error));
  EXPECT_EQ(error, "missing field `sortOrder`");
  std::vector<Project> projects;
  EXPECT_FALSE(from_value(json::parse(R"([{"id":"p"}])"), projects, error));
  EXPECT_EQ(error, "missing field `name`");
}

}  // namespace
}  // namespace quillory::vault
