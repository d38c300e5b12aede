/*
 * Tests validate_vault and is_rfc3339. A table of rules each changes one fresh copy of a valid
 * vault and states whether it should still pass; every refusal must be InvalidData. The rules
 * probe the edges of the settings ranges, id formats, blank names, cross references and date
 * fields, and also show which members go unchecked. A generated vault and two lists of date-time
 * strings complete the checks.
 */
#include "vault/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vault/vault_generator.h"

namespace quillory::vault {
namespace {

// Four distinct lowercase hyphenated ids that the vault below uses as valid cross references.
constexpr std::string_view kCategoryA = "3f2b8c1e-8d4a-4c6e-9b1a-2f3e4d5c6b7a";
constexpr std::string_view kCategoryB = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
constexpr std::string_view kProject = "0b1c2d3e-4f50-4617-8a9b-c0d1e2f3a4b5";
constexpr std::string_view kEntry = "9e8d7c6b-5a49-4837-a625-140f1e2d3c4b";

// One category pair, one project and one entry that pass every rule.
Vault valid_vault() {
  Vault vault;
  vault.schemaVersion = 2;
  vault.categories.push_back({kCategoryA, "Home", std::nullopt, 0});
  vault.categories.push_back({kCategoryB, "Work", std::nullopt, 1});
  vault.projects.push_back({kProject, "Project", std::nullopt, std::nullopt, "a", "b"});
  Entry entry;
  entry.id = kEntry;
  entry.categoryId = kCategoryA;
  entry.createdAt = "c";
  entry.updatedAt = "u";
  vault.entries.push_back(entry);
  // The other settings keep their defaults, which the "unchanged" rule shows pass.
  vault.settings.autoLockMinutes = 5;
  return vault;
}

// A rule names itself for failure messages, changes one copy of the vault, and states whether
// validation should accept the result.
struct Rule {
  std::string name;
  std::function<void(Vault&)> change;
  bool valid;
};

TEST(ValidateVault, EachRuleHoldsAtItsBoundaries) {
  const std::vector<Rule> rules = {
      {"unchanged", [](Vault&) {}, true},
      {"schema 1", [](Vault& v) { v.schemaVersion = 1; }, false},
      {"schema 3", [](Vault& v) { v.schemaVersion = 3; }, false},
      {"no category",
       [](Vault& v) {
         // The entries are cleared too, so the only fault left is the missing category rather than
         // a dangling categoryId.
         v.categories.clear();
         v.entries.clear();
       },
       false},
      {"auto-lock 0", [](Vault& v) { v.settings.autoLockMinutes = 0; }, true},
      {"auto-lock 120", [](Vault& v) { v.settings.autoLockMinutes = 120; }, true},
      {"auto-lock 121", [](Vault& v) { v.settings.autoLockMinutes = 121; }, false},
      {"clipboard 4", [](Vault& v) { v.settings.clipboardClearSeconds = 4; }, false},
      {"clipboard 5", [](Vault& v) { v.settings.clipboardClearSeconds = 5; }, true},
      {"clipboard 300", [](Vault& v) { v.settings.clipboardClearSeconds = 300; }, true},
      {"clipboard 301", [](Vault& v) { v.settings.clipboardClearSeconds = 301; }, false},
      {"theme dark", [](Vault& v) { v.settings.theme = "dark"; }, true},
      {"theme light", [](Vault& v) { v.settings.theme = "light"; }, true},
      {"theme Dark", [](Vault& v) { v.settings.theme = "Dark"; }, false},
      {"theme empty", [](Vault& v) { v.settings.theme = ""; }, false},
      {"font sm", [](Vault& v) { v.settings.fontSize = "sm"; }, true},
      {"font xl", [](Vault& v) { v.settings.fontSize = "xl"; }, true},
      {"font xs", [](Vault& v) { v.settings.fontSize = "xs"; }, false},
      {"reveal 4", [](Vault& v) { v.settings.revealSeconds = 4; }, false},
      {"reveal 120", [](Vault& v) { v.settings.revealSeconds = 120; }, true},
      {"reveal 121", [](Vault& v) { v.settings.revealSeconds = 121; }, false},
      {"backups 0", [](Vault& v) { v.settings.backupsToKeep = 0; }, false},
      {"backups 1", [](Vault& v) { v.settings.backupsToKeep = 1; }, true},
      {"backups 20", [](Vault& v) { v.settings.backupsToKeep = 20; }, true},
      {"backups 21", [](Vault& v) { v.settings.backupsToKeep = 21; }, false},
      {"length 7", [](Vault& v) { v.settings.generator.length = 7; }, false},
      {"length 8", [](Vault& v) { v.settings.generator.length = 8; }, true},
      {"length 128", [](Vault& v) { v.settings.generator.length = 128; }, true},
      {"length 200", [](Vault& v) { v.settings.generator.length = 200; }, false},
      {"no class at all", [](Vault& v) { v.settings.generator = {20, false, false, false, false, true}; },
       true},
      {"reauth 0", [](Vault& v) { v.settings.biometricReauthDays = 0; }, false},
      {"reauth 90", [](Vault& v) { v.settings.biometricReauthDays = 90; }, true},
      {"reauth 91", [](Vault& v) { v.settings.biometricReauthDays = 91; }, false},
      {"category id upper case",
       [](Vault& v) { v.categories[1].id = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"; }, true},
      {"category id braced", [](Vault& v) { v.categories[1].id = "{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}"; },
       true},
      {"category id URN",
       [](Vault& v) { v.categories[1].id = "URN:uuid:a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"; }, true},
      {"category id simple", [](Vault& v) { v.categories[1].id = "a1b2c3d4e5f64a7b8c9d0e1f2a3b4c5d"; }, true},
      {"category id nil", [](Vault& v) { v.categories[1].id = "00000000-0000-0000-0000-000000000000"; },
       true},
      {"category id 35 chars", [](Vault& v) { v.categories[1].id = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5"; },
       false},
      {"category id hyphen misplaced",
       [](Vault& v) { v.categories[1].id = "a1b2c3d4e-5f6-4a7b-8c9d-0e1f2a3b4c5d"; }, false},
      {"category id not hex", [](Vault& v) { v.categories[1].id = "g1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"; },
       false},
      {"category id braces unbalanced",
       [](Vault& v) { v.categories[1].id = "{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d]"; }, false},
      {"category id urn prefix wrong",
       [](Vault& v) { v.categories[1].id = "urn:uid::a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"; }, false},
      {"category name of spaces", [](Vault& v) { v.categories[1].name = "   "; }, false},
      {"category name empty", [](Vault& v) { v.categories[1].name = ""; }, false},
      {"category name of Unicode white space",
       [](Vault& v) {
         // A name made only of non-ASCII white space counts as blank, so blankness is not just
         // ASCII trimming; the zero-width case below shows the name still needs only one character
         // that is not white space.
         v.categories[1].name = "\xC2\xA0\xE3\x80\x80\t\xE2\x80\xA8\xC2\x85\xE1\x9A\x80\xE2\x80\x8A";
       },
       false},
      {"category name with spaces around", [](Vault& v) { v.categories[1].name = "  Work  "; }, true},
      {"category name of a zero-width space", [](Vault& v) { v.categories[1].name = "\xE2\x80\x8B"; }, true},
      {"category ids repeated", [](Vault& v) { v.categories[1].id = kCategoryA; }, false},
      {"project id invalid", [](Vault& v) { v.projects[0].id = "p1"; }, false},
      {"project name blank", [](Vault& v) { v.projects[0].name = "\n"; }, false},
      {"project createdAt empty", [](Vault& v) { v.projects[0].createdAt = ""; }, false},
      {"project updatedAt empty", [](Vault& v) { v.projects[0].updatedAt = ""; }, false},
      {"project ids repeated", [](Vault& v) { v.projects.push_back(v.projects[0]); }, false},
      {"project id equal to a category's", [](Vault& v) { v.projects[0].id = kCategoryB; }, true},
      {"entry id invalid", [](Vault& v) { v.entries[0].id = "entry"; }, false},
      {"entry createdAt empty", [](Vault& v) { v.entries[0].createdAt = ""; }, false},
      {"entry updatedAt empty", [](Vault& v) { v.entries[0].updatedAt = ""; }, false},
      {"entry createdAt not a date", [](Vault& v) { v.entries[0].createdAt = "yesterday"; }, true},
      {"entry category unknown", [](Vault& v) { v.entries[0].categoryId = kProject; }, false},
      {"entry category differs in case",
       [](Vault& v) { v.entries[0].categoryId = "3F2B8C1E-8D4A-4C6E-9B1A-2F3E4D5C6B7A"; }, false},
      {"entry ids repeated", [](Vault& v) { v.entries.push_back(v.entries[0]); }, false},
      {"entry id equal to a category's", [](Vault& v) { v.entries[0].id = kCategoryA; }, true},
      {"entry names its project", [](Vault& v) { v.entries[0].projectIds = {kProject}; }, true},
      {"entry names its project twice",
       [](Vault& v) {
         // The same project named twice by one entry is refused even though it exists.
         v.entries[0].projectIds = {kProject, kProject};
       },
       false},
      {"entry names an unknown project", [](Vault& v) { v.entries[0].projectIds = {kCategoryA}; }, false},
      {"entry names a project when there is none",
       [](Vault& v) {
         v.entries[0].projectIds = {kProject};
         // With the projects cleared, a reference that was valid becomes dangling.
         v.projects.clear();
       },
       false},
      {"entry names many distinct projects",
       [](Vault& v) {
         for (int i = 0; i < 40; ++i) {
           char id[40];
           // %012d pads i to twelve digits so each id keeps the 36-character UUID shape; char[40]
           // leaves room for the terminator.
           std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
           v.projects.push_back({std::string_view(id), "P", std::nullopt, std::nullopt, "a", "b"});
           v.entries[0].projectIds.push_back(std::string_view(id));
         }
       },
       true},
      {"entry names one of many projects twice",
       [](Vault& v) {
         for (int i = 0; i < 40; ++i) {
           char id[40];
           std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
           v.projects.push_back({std::string_view(id), "P", std::nullopt, std::nullopt, "a", "b"});
           v.entries[0].projectIds.push_back(std::string_view(id));
         }
         // Repeats the fourth id at the end, so the duplicate is caught when it is not next to its
         // twin.
         v.entries[0].projectIds.push_back(v.entries[0].projectIds[3]);
       },
       false},
      {"url empty",
       [](Vault& v) {
         // An empty url anywhere in the list is refused, while the single space below passes, so
         // urls are checked for emptiness rather than blankness.
         v.entries[0].urls = {"https://a", ""};
       },
       false},
      {"url a single space", [](Vault& v) { v.entries[0].urls = {" "}; }, true},
      {"ten history items",
       [](Vault& v) {
         v.entries[0].passwordHistory.assign(10, {"old", "2024-01-01T00:00:00Z"});
       },
       true},
      {"eleven history items",
       [](Vault& v) {
         // Eleven items, one past the ten accepted above, are refused.
         v.entries[0].passwordHistory.assign(11, {"old", "2024-01-01T00:00:00Z"});
       },
       false},
      {"history time not a date",
       [](Vault& v) {
         // A date with no time part is not a full RFC 3339 date-time.
         v.entries[0].passwordHistory = {{"old", "2024-01-01"}};
       },
       false},
      {"passwordChangedAt a date",
       [](Vault& v) { v.entries[0].passwordChangedAt = Text("2024-01-01T00:00:00.5Z"); }, true},
      {"passwordChangedAt not a date", [](Vault& v) { v.entries[0].passwordChangedAt = Text("now"); }, false},
      {"passwordChangedAt empty", [](Vault& v) { v.entries[0].passwordChangedAt = Text(""); }, false},
      {"deletedAt not a date", [](Vault& v) { v.entries[0].deletedAt = Text("2024-01-01 00:00:00Z"); },
       false},
      {"deletedAt a date", [](Vault& v) { v.entries[0].deletedAt = Text("2024-01-01T00:00:00+01:00"); },
       true},
      {"unchecked members",
       [](Vault& v) {
         // None of these members is checked: empty title, password, custom field and tag, an empty
         // icon and a negative sort order all pass.
         Entry& e = v.entries[0];
         e.title = "";
         e.password = "";
         e.customFields = {{"", "", true}};
         e.tags = {""};
         v.categories[0].icon = Text("");
         v.categories[0].sortOrder = -5;
       },
       true},
  };
  // Each rule starts from a fresh valid vault, so only its own change decides the outcome.
  for (const auto& rule : rules) {
    Vault vault = valid_vault();
    rule.change(vault);
    const auto result = validate_vault(vault);
    EXPECT_EQ(result.ok(), rule.valid) << rule.name;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), VaultError::InvalidData) << rule.name;
    }
  }
}

TEST(ValidateVault, AcceptsAGeneratedVault) {
  EXPECT_TRUE(validate_vault(testing::generate_vault(500)).ok());
}

TEST(IsRfc3339, AcceptsDateTimesOfSection5_6) {
  for (const std::string_view text : {
           "2024-02-29T12:00:00Z",
           "2000-02-29T00:00:00Z",
           "0000-02-29T00:00:00Z",
           "2024-06-30t23:59:60z",
           "2024-06-30T23:59:59.123456789+05:30",
           "2024-06-30T23:59:59-00:00",
           "2024-01-01T00:00:00.000Z",
           "9999-12-31T23:59:59+23:59",
           "2024-04-30T00:00:00Z",
           "2024-01-01T00:00:00.0000000000000000000001Z",
       }) {
    // Accepted: lowercase t and z, a leap second of 60, leap days in 2024, 2000 and 0000, a -00:00
    // offset, and fractions of any length.
    EXPECT_TRUE(is_rfc3339(text)) << text;
  }
}

TEST(IsRfc3339, RefusesEverythingElse) {
  for (const std::string_view text : {
           "2023-02-29T12:00:00Z",
           "1900-02-29T00:00:00Z",
           "2024-06-30T23:59:59",
           "2024-06-30T24:00:00Z",
           "2024-13-01T00:00:00Z",
           "2024-1-01T00:00:00Z",
           "2024-06-30T23:59:59+0530",
           "2024-06-30T23:59:59+05",
           "2024-06-30T23:59:59.Z",
           "2024-06-30T23:59:59+24:00",
           "2024-06-30T23:59:59+05:60",
           "+024-06-30T23:59:59Z",
           "2024-+6-30T23:59:59Z",
           "2024-06-30T+3:59:59Z",
           "2024-06-30 23:59:59Z",
           " 2024-06-30T23:59:59Z",
           "2024-06-30T23:59:59Z ",
           "2024-04-31T00:00:00Z",
           "2024-00-10T00:00:00Z",
           "2024-06-00T00:00:00Z",
           "2024-06-30T23:60:00Z",
           "2024-06-30T23:59:61Z",
           "2024-06-30T23:59:59.1.2Z",
           "2024-06-30T23:59Z",
           "2024-06-30T23:59:59ZZ",
           "2024-06-30T23:59:59+05:30Z",
           "2024-06-30T",
           "2024-06-30TZ",
           "2024-06-30",
           "",
           "T",
           "2024-06-30T23:59:59+05:30:00",
           "20240630T235959Z",
           "2024-06-30T23:59:59-05-30",
           "2024-06-30T23:59:5aZ",
           "2024-06-30T23:59:59.12a+01:00",
       }) {
    // Refused: Feb 29 outside leap years (1900 included), a missing or malformed offset, hour 24,
    // minute or second out of range, signs inside fields, a space separator, surrounding spaces,
    // day 31 in April, month or day 0, and anything missing or left over.
    EXPECT_FALSE(is_rfc3339(text)) << text;
  }
}

}  // namespace
}  // namespace quillory::vault
