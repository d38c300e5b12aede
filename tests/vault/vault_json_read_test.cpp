/*
 * Tests the vault text reader at two levels: a single Entry read through deserialize on a
 * JsonPullReader, and a whole vault read through read_vault_text. Most tests are tables of JSON
 * texts, each paired with "ok" or the exact error message, which pin member kinds, integer widths,
 * missing, duplicate and undeclared members, and the positional array form of each record. Further
 * tests check what a successful read produces: defaults for absent members, null against empty
 * optional texts, legacy members, -0 and schemaVersion. Two more check that messages never quote a
 * value and that a very deep undeclared value is skipped, or refused when it is cut short.
 */
#include "vault/vault_json_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

// Only the members that must be present; every member left out takes its default, as the second
// test checks.
constexpr std::string_view kMinimalEntry =
    R"({"id":"e1","title":"T","username":"u","password":"p","customFields":[],"tags":[],)"
    R"("categoryId":"c1","createdAt":"c","updatedAt":"u"})";

// The first n elements of a complete 19-element entry array.
std::string entry_array(std::size_t n) {
  // The 19 positions in reading order; positions 5 and 12 hold the legacy url and projectId.
  static const std::vector<std::string> elements = {
      R"("e1")", R"("T")", R"("u")", R"("p")", "[]", "null", "null",  "null",   "[]",    "[]",
      R"("c1")", "[]",     "null",   "null",   "[]", "null", "false", R"("c")", R"("u")"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += ",";
    // Positions past 19 are filled with null, so entry_array(20) is exactly one element too long.
    out += i < elements.size() ? elements[i] : "null";
  }
  return out + "]";
}

// The minimal entry with `extra` members put in front (they come first, so
// a repeated name is a duplicate).
std::string entry_with(std::string_view extra) {
  // The extra members come first and the minimal entry follows without its opening brace. For
  // example, entry_with(R"("id":"e0")") gives {"id":"e0","id":"e1",...}, which must fail with
  // "duplicate field `id`".
  std::string out = "{" + std::string(extra) + ",";
  out += kMinimalEntry.substr(1);
  return out;
}

std::string read_entry(std::string_view text, Entry& out) {
  platform::JsonPullReader reader(text);
  // deserialize must succeed and then finish() must succeed as well; finish() is not reached after
  // a failed deserialize. Either failure returns the reader's own message.
  if (!deserialize(reader, out) || !reader.finish()) return reader.error();
  return "ok";
}

struct Case {
  std::string json;
  std::string result;
};

// Each message names the JSON kind that was found and the kind that was expected. Syntax errors
// give a zero-based byte offset: in {"extra":[1,] the offset is 12, the "]" where a value was due.
// "Title" is accepted because member names are matched case-sensitively, so it is just an
// undeclared member.
TEST(VaultTextReader, EntryMembersFollowTheirKinds) {
  const std::vector<Case> cases = {
      {std::string(kMinimalEntry), "ok"},
      {R"({"id":"e1","username":"u","password":"p","customFields":[],"tags":[],"categoryId":"c1","updatedAt":"u"})",
       "missing field `title`"},
      {R"({"title":"T"})", "missing field `id`"},
      {entry_with(R"("id":"e0")"), "duplicate field `id`"},
      {entry_with(R"("notes":"a","notes":"b")"), "duplicate field `notes`"},
      {entry_with(R"("urls":null)"), "invalid type: null, expected a sequence"},
      {entry_with(R"("projectIds":null)"), "invalid type: null, expected a sequence"},
      {entry_with(R"("passwordHistory":null)"), "invalid type: null, expected a sequence"},
      {entry_with(R"("favorite":null)"), "invalid type: null, expected a boolean"},
      {R"({"id":"e1","title":"T","username":"u","password":"p","customFields":null,"tags":[],)"
       R"("categoryId":"c1","createdAt":"c","updatedAt":"u"})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"e1","title":"T","username":"u","password":"p","customFields":[],"tags":null,)"
       R"("categoryId":"c1","createdAt":"c","updatedAt":"u"})",
       "invalid type: null, expected a sequence"},
      {entry_with(R"("title":5)"), "invalid type: integer, expected a string"},
      {R"({"id":"e1","title":null})", "invalid type: null, expected a string"},
      {entry_with(R"("favorite":"yes")"), "invalid type: string, expected a boolean"},
      {entry_with(R"("favorite":1)"), "invalid type: integer, expected a boolean"},
      {entry_with("\"favorite\" :\n 1.5 "), "invalid type: floating point, expected a boolean"},
      {entry_with(R"( "title" : true )"), "invalid type: boolean, expected a string"},
      {entry_with(R"("urls":["a",1])"), "invalid type: integer, expected a string"},
      {entry_with(R"("urls":"https://example.com")"), "invalid type: string, expected a sequence"},
      {entry_with(R"("totpSecret":true)"), "invalid type: boolean, expected a string"},
      {entry_with(R"("notes":{})"), "invalid type: map, expected a string"},
      {entry_with(R"("customFields":[{"label":"l","value":"v"}])"), "missing field `hidden`"},
      {entry_with(R"("customFields":[["l","v"]])"),
       "invalid length 2, expected struct CustomField with 3 elements"},
      {entry_with(R"("customFields":["l"])"), "invalid type: string, expected struct CustomField"},
      {entry_with(R"("customFields":[["l","v",true,1]])"),
       "invalid length 4, expected fewer elements in array"},
      {entry_with(R"("passwordHistory":[["old","2024-01-01T00:00:00Z"]])"), "ok"},
      {entry_with(R"("passwordHistory":[["old"]])"),
       "invalid length 1, expected struct PasswordHistoryItem with 2 elements"},
      {entry_with(R"("passwordHistory":[{"password":"old"}])"), "missing field `changedAt`"},
      {entry_with(R"("passwordHistory":[null])"), "invalid type: null, expected struct PasswordHistoryItem"},
      {entry_with(R"("extra":{"deep":[1,{"x":null}],"s":"\u00e9"},"more":[[]])"), "ok"},
      {entry_with(R"("extra":[1,])"), "expected a value at byte 12"},
      {entry_with(R"("Title":"case matters")"), "ok"},
      {entry_array(19), "ok"},
      {entry_array(11), "invalid length 17, expected struct Entry with 19 elements"},
      {entry_array(17), "invalid length 17, expected struct Entry with 19 elements"},
      {entry_array(18), "invalid length 18, expected struct Entry with 19 elements"},
      {entry_array(9), "invalid length 9, expected struct Entry with 19 elements"},
      {entry_array(0), "invalid length 0, expected struct Entry with 19 elements"},
      {entry_array(20), "invalid length 20, expected fewer elements in array"},
      {R"("entry")", "invalid type: string, expected struct Entry"},
      {"null", "invalid type: null, expected struct Entry"},
      {"17", "invalid type: integer, expected struct Entry"},
      {"true", "invalid type: boolean, expected struct Entry"},
  };
  // A fresh Entry for each case, so nothing left over from an earlier read can mask a missing
  // default.
  for (const auto& c : cases) {
    Entry entry;
    EXPECT_EQ(read_entry(c.json, entry), c.result) << c.json;
  }
}

// The object form and the full 19-element array form must both yield the same Entry: a
// default-constructed one with only the required members set.
TEST(VaultTextReader, AnEntryWithOnlyTheRequiredMembersTakesTheDefaults) {
  Entry entry;
  ASSERT_EQ(read_entry(kMinimalEntry, entry), "ok");
  Entry expected;
  expected.id = "e1";
  expected.title = "T";
  expected.username = "u";
  expected.password = "p";
  expected.categoryId = "c1";
  expected.createdAt = "c";
  expected.updatedAt = "u";
  EXPECT_EQ(entry, expected);

  Entry from_array;
  ASSERT_EQ(read_entry(entry_array(19), from_array), "ok");
  EXPECT_EQ(from_array, expected);
}

// A null optional text reads as absent, while an empty string reads as present and empty; the two
// must stay apart.
TEST(VaultTextReader, NullOptionalTextsAreAbsentAndEmptyOnesPresent) {
  Entry entry;
  ASSERT_EQ(read_entry(entry_with(R"("notes":null,"totpSecret":"","passwordChangedAt":null,"deletedAt":"")"),
                       entry),
            "ok");
  EXPECT_FALSE(entry.notes.has_value());
  ASSERT_TRUE(entry.totpSecret.has_value());
  EXPECT_TRUE(entry.totpSecret->empty());
  EXPECT_FALSE(entry.passwordChangedAt.has_value());
  ASSERT_TRUE(entry.deletedAt.has_value());
}

TEST(VaultTextReader, LegacyMembersAreReadInBothForms) {
  Entry entry;
  // The legacy single-value members are still accepted in object form and are stored as they are,
  // not turned into urls or projectIds.
  ASSERT_EQ(read_entry(entry_with(R"("url":"https://a.example","projectId":"p1")"), entry), "ok");
  EXPECT_EQ(entry.url, OptionalText("https://a.example"));
  EXPECT_EQ(entry.projectId, OptionalText("p1"));

  std::string array = entry_array(19);
  // Positions 5 and 12 hold the legacy members.
  Entry from_array;
  ASSERT_EQ(
      read_entry(R"(["e1","T","u","p",[],"https://b.example",null,null,[],[],"c1",[],"p2",null,[],null,)"
                 R"(true,"c","u"])",
                 from_array),
      "ok");
  EXPECT_EQ(from_array.url, OptionalText("https://b.example"));
  EXPECT_EQ(from_array.projectId, OptionalText("p2"));
  EXPECT_TRUE(from_array.favorite);
}

// The secret is placed where a boolean, a record or a whole Entry is expected. The reader must
// fail, and its message must name only kinds, never the text it found.
TEST(VaultTextReader, MessagesNeverQuoteAValue) {
  const std::string secret = "correct-horse-battery-staple";
  const std::vector<std::string> texts = {
      entry_with(R"("favorite":")" + secret + R"(")"),
      entry_with(R"("customFields":[")" + secret + R"("])"),
      R"(")" + secret + R"(")",
  };
  for (const auto& text : texts) {
    Entry entry;
    const std::string message = read_entry(text, entry);
    EXPECT_NE(message, "ok");
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
}

// A vault text with the given settings (and everything else minimal).
std::string vault_with_settings(std::string_view settings) {
  return R"({"schemaVersion":2,"categories":[],"projects":[],"entries":[],"settings":)" +
         std::string(settings) + "}";
}

// Moves the vault out only when a destination is given, so table tests can check just the message.
std::string read_vault(std::string_view text, Vault* out = nullptr) {
  auto result = read_vault_text(text);
  if (!result.ok()) return result.error();
  if (out != nullptr) *out = std::move(result).value();
  return "ok";
}

// A vault with only its required members reaches byte 77, so the trailing-text rows show that
// whitespace is skipped: after " x" the first stray character is at 78, and after "{}" it is at
// 77. "[]" reports length 1 because schemaVersion at position 0 is optional. Empty text fails at
// byte 0.
TEST(VaultTextReader, VaultAndSettingsMembersFollowTheirKindsAndWidths) {
  const std::vector<Case> cases = {
      {vault_with_settings(R"({"autoLockMinutes":5})"), "ok"},
      {vault_with_settings("{}"), "missing field `autoLockMinutes`"},
      {vault_with_settings("[0]"), "ok"},
      {vault_with_settings("[]"), "invalid length 0, expected struct Settings with 10 elements"},
      {vault_with_settings("[0,30,\"system\",15,5,{},true,\"md\",14,true,null]"),
       "invalid length 11, expected fewer elements in array"},
      {vault_with_settings("null"), "invalid type: null, expected struct Settings"},
      {vault_with_settings(R"({"autoLockMinutes":-1})"), "invalid value: integer, expected u32"},
      {vault_with_settings(R"({"autoLockMinutes":4294967296})"), "invalid value: integer, expected u32"},
      {vault_with_settings(R"({"autoLockMinutes":4294967295})"), "ok"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":70000})"),
       "invalid value: integer, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":-1})"),
       "invalid value: integer, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":30.0})"),
       "invalid type: floating point, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"revealSeconds":1e1})"),
       "invalid type: floating point, expected u16"},
      {vault_with_settings(R"({"autoLockMinutes":5,"theme":null})"), "invalid type: null, expected a string"},
      {vault_with_settings(R"({"autoLockMinutes":5,"theme":"Dark"})"), "ok"},
      {vault_with_settings(R"({"autoLockMinutes":5,"showMascot":null})"),
       "invalid type: null, expected a boolean"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":null})"),
       "invalid type: null, expected struct GeneratorSettings"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":256}})"),
       "invalid value: integer, expected u8"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":200}})"), "ok"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":[20,true,true,true,true,false,true]})"),
       "invalid length 7, expected fewer elements in array"},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"lower":true,"lower":false}})"),
       "duplicate field `lower`"},
      {vault_with_settings(R"({"autoLockMinutes":5,"autoLockMinutes":6})"),
       "duplicate field `autoLockMinutes`"},
      {vault_with_settings(R"({"autoLockMinutes":5,"unknown":{"a":[null]}})"), "ok"},
      {R"({"categories":[],"entries":[],"settings":{"autoLockMinutes":5}})", "missing field `projects`"},
      {R"({"settings":{"autoLockMinutes":5}})", "missing field `categories`"},
      {R"({"categories":[],"projects":[],"entries":[]})", "missing field `settings`"},
      {R"({"categories":null,"projects":[],"entries":[],"settings":{"autoLockMinutes":5}})",
       "invalid type: null, expected a sequence"},
      {R"({"schemaVersion":null,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "invalid type: null, expected u32"},
      {R"({"schemaVersion":2,"schemaVersion":2,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "duplicate field `schemaVersion`"},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-3}],"projects":[],"entries":[],"settings":[5]})",
       "ok"},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":2147483648}],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected i32"},
      {R"({"categories":[{"id":"c","name":"n"}],"projects":[],"entries":[],"settings":[5]})",
       "missing field `sortOrder`"},
      {R"({"categories":[["c","n"]],"projects":[],"entries":[],"settings":[5]})",
       "invalid length 3, expected struct Category with 4 elements"},
      {R"({"categories":[],"projects":[["p","n",null,null,"c"]],"entries":[],"settings":[5]})",
       "invalid length 5, expected struct Project with 6 elements"},
      {R"({"categories":[],"projects":[{"id":"p","name":"n","createdAt":"c"}],"entries":[],"settings":[5]})",
       "missing field `updatedAt`"},
      {R"({"categories":[],"projects":[],"entries":[7],"settings":[5]})",
       "invalid type: integer, expected struct Entry"},
      {R"([2,[],[],[],[5]])", "ok"},
      {R"([2,[],[]])", "invalid length 3, expected struct Vault with 5 elements"},
      {R"([2,[],[],[]])", "invalid length 4, expected struct Vault with 5 elements"},
      {R"([])", "invalid length 1, expected struct Vault with 5 elements"},
      {R"([2,[],[],[],[5],null])", "invalid length 6, expected fewer elements in array"},
      {R"("vault")", "invalid type: string, expected struct Vault"},
      {"", "unexpected end of text at byte 0"},
      {vault_with_settings("[5]") + " \n\t\r", "ok"},
      {vault_with_settings("[5]") + " x", "trailing characters at byte 78"},
      {vault_with_settings("[5]") + "{}", "trailing characters at byte 77"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_vault(c.json), c.result) << c.json;
}

// "-0" is the number zero: every integer member reads it as 0, the unsigned
// ones too (only a value below zero is out of an unsigned range).
TEST(VaultTextReader, MinusZeroIsZeroForEveryIntegerMember) {
  const std::string text =
      R"({"schemaVersion":-0,"categories":[{"id":"c","name":"n","sortOrder":-0}],"projects":[],"entries":[],)"
      R"("settings":{"autoLockMinutes":-0,"clipboardClearSeconds":-0,"revealSeconds":-0,"backupsToKeep":-0,)"
      R"("biometricReauthDays":-0,"generator":{"length":-0}}})";
  Vault vault;
  ASSERT_EQ(read_vault(text, &vault), "ok");
  // -0 in an unsigned member reads as 0 rather than as a value below zero.
  EXPECT_EQ(vault.schemaVersion, 0U);
  EXPECT_EQ(vault.categories.at(0).sortOrder, 0);
  const Settings& s = vault.settings;
  EXPECT_EQ(std::vector<unsigned>({s.autoLockMinutes, s.clipboardClearSeconds, s.revealSeconds, s.backupsToKeep,
                                   s.biometricReauthDays, s.generator.length}),
            std::vector<unsigned>(6, 0U));
  // Only a value truly below zero is refused: -1 still fails where -0 succeeded.
  EXPECT_EQ(read_vault(vault_with_settings(R"({"autoLockMinutes":-1})")), "invalid value: integer, expected u32");
}

TEST(VaultTextReader, AbsentSchemaVersionIsOneAndOtherVersionsRead) {
  Vault vault;
  ASSERT_EQ(read_vault(R"({"categories":[],"projects":[],"entries":[],"settings":[5]})", &vault), "ok");
  // When schemaVersion is absent the reader supplies 1. Other versions, such as 3, are read as
  // given rather than refused.
  EXPECT_EQ(vault.schemaVersion, 1U);
  ASSERT_EQ(
      read_vault(R"({"schemaVersion":3,"categories":[],"projects":[],"entries":[],"settings":[5]})", &vault),
      "ok");
  EXPECT_EQ(vault.schemaVersion, 3U);
}

TEST(VaultTextReader, SettingsAndGeneratorTakeTheirDefaults) {
  Settings defaults;
  defaults.autoLockMinutes = 5;
  // All five forms must equal a default Settings with autoLockMinutes 5. The last one spells out
  // every position, so it records the defaults in array order: 30, "system", 15, 5, an empty
  // generator, true, "md", 14 and true.
  const std::vector<std::string> default_forms = {
      R"({"autoLockMinutes":5})",
      R"([5])",
      R"({"autoLockMinutes":5,"generator":{}})",
      R"({"autoLockMinutes":5,"generator":[]})",
      R"([5,30,"system",15,5,[],true,"md",14,true])",
  };
  for (const auto& form : default_forms) {
    Vault vault;
    ASSERT_EQ(read_vault(vault_with_settings(form), &vault), "ok") << form;
    EXPECT_EQ(vault.settings, defaults) << form;
  }

  Vault vault;
  // A one-element generator array sets only length; autoLockMinutes 0 is kept as given rather than
  // defaulted.
  ASSERT_EQ(read_vault(vault_with_settings(R"({"autoLockMinutes":0,"generator":[12]})"), &vault), "ok");
  GeneratorSettings twelve;
  twelve.length = 12;
  EXPECT_EQ(vault.settings.generator, twelve);
  EXPECT_EQ(vault.settings.autoLockMinutes, 0U);

  // Every position here differs from its default, so a mix-up between positions would show in one
  // of the checks below.
  ASSERT_EQ(read_vault(vault_with_settings(
                           R"([9,60,"dark",30,7,[16,false,true,false,true,true],false,"xl",3,false])"),
                       &vault),
            "ok");
  const Settings& s = vault.settings;
  EXPECT_EQ(s.autoLockMinutes, 9U);
  EXPECT_EQ(s.clipboardClearSeconds, 60);
  EXPECT_EQ(s.theme.view(), "dark");
  EXPECT_EQ(s.revealSeconds, 30);
  EXPECT_EQ(s.backupsToKeep, 7);
  EXPECT_EQ(s.generator, (GeneratorSettings{16, false, true, false, true, true}));
  EXPECT_FALSE(s.showMascot);
  EXPECT_EQ(s.fontSize.view(), "xl");
  EXPECT_EQ(s.biometricReauthDays, 3);
  EXPECT_FALSE(s.askToEnableTouchId);
}

TEST(VaultTextReader, SkipsADeepUndeclaredValueAndRefusesItUnterminated) {
  // 32 Mi levels, which means 33,554,432 opening brackets and a text of about 64 MiB. The skip is
  // tested far beyond any depth found in real vaults.
  constexpr std::size_t kDepth = 32u << 20;
  const std::string head = R"({"categories":[],"projects":[],"entries":[],"settings":[5],"padding":)";
  std::string text = head;
  text.append(kDepth, '[');
  text.append(kDepth, ']');
  text += "}";
  EXPECT_EQ(read_vault(text), "ok");

  // Cuts the text just after the last opening bracket, so it ends with no closers; the error's
  // offset equals the text's length, one past its final byte.
  text.resize(head.size() + kDepth);
  EXPECT_EQ(read_vault(text), "unexpected end of text at byte " + std::to_string(text.size()));
}

}  // namespace
}  // namespace quillory::vault
