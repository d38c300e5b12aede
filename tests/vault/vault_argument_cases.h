// Vault texts and what the `vault` argument of save_vault reads from each:
// "ok", or the reader's message. Shared by the vault readers' tests and the
// page message reader's, so that one table pins both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vault/vault_json.h"

namespace quillory::vault::testing {

// What the file text's reader makes of a text: "ok", or its message.
inline std::string text_reading(std::string_view text) {
  // Runs the file text's reader and folds its outcome into one string, so it can be compared
  // directly with a case's `result` column; on failure the reader's message is returned unchanged.
  auto result = read_vault_text(text);
  return result.ok() ? "ok" : result.error();
}

// One row of the shared table: a complete vault text, the exact outcome expected from the `vault`
// argument, and whether the file text's reader must give that same outcome.
struct VaultArgumentCase {
  // Always a whole vault document; rows built with vault_with_entry or vault_with_settings wrap a
  // fragment into one before it is stored here.
  std::string text;
  // Either "ok" or the full error message, compared as a whole string, so any change of wording in
  // a reader's message breaks the matching row.
  std::string result;
  // Whether the file text's reader gives the same result: it differs where
  // the inputs differ (a repeated member, the order of the members, numbers
  // beyond 64 bits).
  bool text_agrees;
};

// Names for the `text_agrees` column, so that each row says in words which readers it pins rather
// than ending in a bare true or false.
inline constexpr bool kBothInputs = true;
inline constexpr bool kArgumentOnly = false;

// Wraps one entry in a vault that has every required top-level member. Settings are given in array
// form as [5], which reads as autoLockMinutes 5 with the rest defaulted. The entry is spliced in
// raw, so it may be any JSON value, not only an object, which lets the rows below test "string"
// and "null" in an entry's place.
inline std::string vault_with_entry(std::string_view entry) {
  return R"({"categories":[],"projects":[],"entries":[)" + std::string(entry) + R"(],"settings":[5]})";
}

// Empty categories, projects and entries, with the settings value spliced in unchecked, so a row
// can put any JSON in place of the settings object, including arrays and wrong types.
inline std::string vault_with_settings(std::string_view settings) {
  return R"({"categories":[],"projects":[],"entries":[],"settings":)" + std::string(settings) + "}";
}

// The four required text members. The trailing comma means every fragment put between head and
// tail must end with a comma, as in entry_with(R"("urls":null,)").
inline constexpr std::string_view kEntryHead = R"({"id":"e1","title":"T","username":"u","password":"p",)";
// The remaining required members. Head followed directly by tail is the minimal entry that the
// first row expects both readers to accept.
inline constexpr std::string_view kEntryTail =
    R"("customFields":[],"tags":[],"categoryId":"c1","createdAt":"c","updatedAt":"u"})";

// With an empty middle this yields the minimal entry. A middle that lacks the trailing comma
// yields text that is not valid JSON at all, so its row would test a syntax message rather than a
// member's kind.
inline std::string entry_with(std::string_view middle) {
  return std::string(kEntryHead) + std::string(middle) + std::string(kEntryTail);
}

// A vault that gives every member of every record a value other than its
// default, legacy members included.
inline constexpr std::string_view kEveryMemberVault =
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

// Builds the table afresh on each call and returns it by value, so each test that uses it gets its
// own copy.
inline std::vector<VaultArgumentCase> vault_argument_cases() {
  // `deep` nests 100,000 alternating arrays and objects around a single 0. With one level it would
  // be [[{"a":0}]]. Both readers are expected to skip it as the value of an undeclared entry
  // member and still answer "ok".
  std::string deep = "[";
  for (int i = 0; i < 100'000; ++i) deep += "[{\"a\":";
  deep += "0";
  // Uses the same count as the opening loop, so every "[{" gets a matching "}]" and the value
  // stays well formed.
  for (int i = 0; i < 100'000; ++i) deep += "}]";
  deep += "]";
  // In the array forms, a short array is reported by the position of the first required element it
  // lacks, not by its own length. An 11-element entry gives "invalid length 17" because elements
  // 11 to 16 have defaults and element 17 does not, while 9 elements give 9. An array that is too
  // long is reported by its true length followed by "expected fewer elements".
  return {
      {vault_with_entry(entry_with("")), "ok", kBothInputs},
      {vault_with_entry(R"({"id":"e1"})"), "missing field `title`", kBothInputs},
      {vault_with_entry(entry_with(R"("urls":null,)")), "invalid type: null, expected a sequence",
       kBothInputs},
      {vault_with_entry(entry_with(R"("favorite":null,)")), "invalid type: null, expected a boolean",
       kBothInputs},
      {vault_with_entry(entry_with(R"("notes":null,"totpSecret":"",)")), "ok", kBothInputs},
      {vault_with_entry(entry_with(R"("notes":7,)")), "invalid type: integer, expected a string",
       kBothInputs},
      {vault_with_entry(entry_with(R"("urls":[1.5],)")), "invalid type: floating point, expected a string",
       kBothInputs},
      {vault_with_entry(entry_with(R"("extra":{"x":[null,{"y":[]}]},)")), "ok", kBothInputs},
      {vault_with_entry(R"({"customFields":[{"label":"l","value":"v"}]})"), "missing field `hidden`",
       kBothInputs},
      {vault_with_entry(entry_with(R"("passwordHistory":[["old","2024-01-01T00:00:00Z"]],)")), "ok",
       kBothInputs},
      {vault_with_entry(entry_with(R"("passwordHistory":[["old"]],)")),
       "invalid length 1, expected struct PasswordHistoryItem with 2 elements", kBothInputs},
      {vault_with_entry(
           R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c","u"])"),
       "ok", kBothInputs},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[],[],"c1"])"),
       "invalid length 17, expected struct Entry with 19 elements", kBothInputs},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[]])"),
       "invalid length 9, expected struct Entry with 19 elements", kBothInputs},
      {vault_with_entry(R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c"])"),
       "invalid length 18, expected struct Entry with 19 elements", kBothInputs},
      {vault_with_entry(
           R"(["e1","T","u","p",[],null,null,null,[],[],"c1",[],null,null,[],null,false,"c","u",1])"),
       "invalid length 20, expected fewer elements in array", kBothInputs},
      {vault_with_entry(R"("entry")"), "invalid type: string, expected struct Entry", kBothInputs},
      {vault_with_entry("null"), "invalid type: null, expected struct Entry", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5})"), "ok", kBothInputs},
      {vault_with_settings("{}"), "missing field `autoLockMinutes`", kBothInputs},
      {vault_with_settings("[0]"), "ok", kBothInputs},
      {vault_with_settings("[]"), "invalid length 0, expected struct Settings with 10 elements", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":70000})"),
       "invalid value: integer, expected u16", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":-1})"),
       "invalid value: integer, expected u16", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"clipboardClearSeconds":30.0})"),
       "invalid type: floating point, expected u16", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":2e1})"), "invalid type: floating point, expected u32",
       kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":"5"})"), "invalid type: string, expected u32", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":null})"),
       "invalid type: null, expected struct GeneratorSettings", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":[12]})"), "ok", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":256}})"),
       "invalid value: integer, expected u8", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":{"length":200}})"), "ok", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":5,"generator":[8,true,true,true,true,true,true]})"),
       "invalid length 7, expected fewer elements in array", kBothInputs},
      {R"({"categories":[],"entries":[],"settings":[5]})", "missing field `projects`", kBothInputs},
      {R"({"categories":null,"projects":[],"entries":[],"settings":[5]})",
       "invalid type: null, expected a sequence", kBothInputs},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-2147483648}],"projects":[],"entries":[],"settings":[5]})",
       "ok", kBothInputs},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-2147483649}],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected i32", kBothInputs},
      {R"({"categories":[],"projects":[["p","n",null,null,"c"]],"entries":[],"settings":[5]})",
       "invalid length 5, expected struct Project with 6 elements", kBothInputs},
      {R"({"schemaVersion":-1,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected u32", kBothInputs},
      {R"([2,[],[]])", "invalid length 3, expected struct Vault with 5 elements", kBothInputs},
      {R"([2,[],[],[],[5],null])", "invalid length 6, expected fewer elements in array", kBothInputs},
      {R"([2,[],[],[],[5]])", "ok", kBothInputs},
      {R"(true)", "invalid type: boolean, expected struct Vault", kBothInputs},
      // -0 is zero, for an unsigned member too.
      {vault_with_settings(R"({"autoLockMinutes":-0,"clipboardClearSeconds":-0,"generator":{"length":-0}})"),
       "ok", kBothInputs},
      {R"({"schemaVersion":-9223372036854775808,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "invalid value: integer, expected u32", kBothInputs},
      {vault_with_settings(R"({"autoLockMinutes":1e2})"), "invalid type: floating point, expected u32",
       kBothInputs},
      {vault_with_entry(entry_with(R"("undeclared":)" + deep + ",")), "ok", kBothInputs},
      // Beyond 64 bits a number is floating point to the argument, an
      // integer out of range to the file text.
      {R"({"schemaVersion":18446744073709551616,"categories":[],"projects":[],"entries":[],"settings":[5]})",
       "invalid type: floating point, expected u32", kArgumentOnly},
      {R"({"categories":[{"id":"c","name":"n","sortOrder":-9223372036854775809}],"projects":[],"entries":[],"settings":[5]})",
       "invalid type: floating point, expected i32", kArgumentOnly},
      // The last of a repeated member wins; a text refuses it.
      {vault_with_entry(R"({"id":"first","title":"T","username":"u","password":"p","id":"second",)" +
                        std::string(kEntryTail)),
       "ok", kArgumentOnly},
      {vault_with_settings(R"({"autoLockMinutes":"five","autoLockMinutes":5})"), "ok", kArgumentOnly},
      // Of several faults, the one under the smallest name: "favorite"
      // before "title", though "title" comes first in the text.
      {vault_with_entry(R"({"title":5,"favorite":"no","id":"e1","username":"u","password":"p",)" +
                        std::string(kEntryTail)),
       "invalid type: string, expected a boolean", kArgumentOnly},
      {vault_with_settings(R"({"theme":1,"clipboardClearSeconds":"x","autoLockMinutes":5})"),
       "invalid type: string, expected u16", kArgumentOnly},
  };
}

}  // namespace quillory::vault::testing
