// The page's messages read by the program's reader and by the tree readers it
// replaced: on every message of the tables both give the same outcome, and
// that outcome is pinned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/message_outcome.h"
#include "vault/vault_argument_cases.h"

namespace quillory::reference {
namespace {

// The refusal expected whenever the message as a whole is not accepted: bad JSON, a missing or
// wrong key, or a missing or non-text name.
constexpr std::string_view kNotFromAppPage = "call refused: it did not come from the application's page";

// The reading `what` of an outcome ("unlock", "save_vault", ...), or the
// message's refusal when `what` is empty.
std::string reading_of(const MessageOutcome& outcome, std::string_view what) {
  // With no reading asked for, a read message shows as "(read as <name>)" and a refused one as its
  // refusal text.
  if (what.empty()) return outcome.refusal.empty() ? "(read as " + outcome.name + ")" : outcome.refusal;
  // When a reading is asked of a refused message, the refusal comes back in parentheses, so it
  // cannot equal any expected reading.
  if (!outcome.refusal.empty()) return "(refused: " + outcome.refusal + ")";
  const std::string prefix = std::string(what) + ": ";
  for (const std::string& reading : outcome.readings) {
    // The prefix ends in ": ", so one name cannot match a longer name that starts with it; what
    // follows is returned, such as "length=255 flags=10101".
    if (reading.starts_with(prefix)) return reading.substr(prefix.size());
  }
  // A reading that no command produced shows as its own text, so a misspelled name fails the
  // comparison.
  return "(no reading " + std::string(what) + ")";
}

// Both readers agree on the whole outcome; returns the document reader's.
MessageOutcome read_both(const std::string& message) {
  const MessageOutcome tree = read_with_tree(message);
  const MessageOutcome document = read_with_document(message);
  // EXPECT rather than ASSERT lets the test go on to check the pinned reading; only 300 characters
  // of the message are printed, since some cases hold a million brackets.
  EXPECT_EQ(document, tree) << "message: " << message.substr(0, 300) << "\ndocument: " << describe(document)
                            << "\ntree: " << describe(tree);
  return document;
}

std::string with_args(std::string_view args) {
  // Every command's reader runs on the arguments whatever the name, so a placeholder name is
  // enough.
  return message_with_args("x", args);
}

std::string refused(std::string_view command, std::string_view key, std::string_view reason) {
  // For example, refused("unlock", "masterPassword", "missing required key") gives "refused
  // invalid args `masterPassword` for command `unlock`: missing required key".
  return "refused invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

struct Case {
  const char* what;
  std::string message;
  const char* reading;  // the reading to look at; "" for the message itself
  std::string expected;
};

// Each case is read by both readers and compared in full before its one reading is checked.
void expect_readings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The case's label names it in any failure report.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reading_of(read_both(c.message), c.reading), c.expected);
  }
}

const std::string kKey(kMessageKey);
// The flags true, false, true, false, true, which generator readings show as "10101".
const std::string kFlags =
    R"("lower":true,"upper":false,"digits":true,"symbols":false,"excludeAmbiguous":true)";

std::string deep_array(std::size_t depth) {
  // deep_array(3) gives "[[[]]]", closed arrays nested depth levels deep.
  return std::string(depth, '[') + std::string(depth, ']');
}

// Every case but the last checks the message as a whole. The last shows that a message with no
// args member reads its arguments as an empty object, so unlock misses its password.
TEST(MessageReading, TheMessageItselfIsReadAsTheTreeReadIt) {
  const std::string good = R"({"key":")" + kKey + R"(","cmd":"lock"})";
  // Pins the message level. A repeated key takes its last value, and member names are compared
  // after escapes are decoded. A byte order mark is skipped only as the very first bytes. A NUL
  // after the object ends the text, while one inside it refuses. Numbers too large for a double
  // refuse, while ones too small read as zero. Arguments that are not an object get their own
  // refusal instead of the generic one.
  const std::vector<Case> cases = {
      {"a message", good, "", "(read as lock)"},
      {"not JSON", "lock", "", std::string(kNotFromAppPage)},
      {"an array", "[1]", "", std::string(kNotFromAppPage)},
      {"no key", R"({"cmd":"lock"})", "", std::string(kNotFromAppPage)},
      {"a wrong key", R"({"key":"00112233445566778899aabbccddeefe","cmd":"lock"})", "",
       std::string(kNotFromAppPage)},
      {"a number for a key", R"({"key":7,"cmd":"lock"})", "", std::string(kNotFromAppPage)},
      {"no name", R"({"key":")" + kKey + R"("})", "", std::string(kNotFromAppPage)},
      {"a number for a name", R"({"key":")" + kKey + R"(","cmd":1})", "", std::string(kNotFromAppPage)},
      {"the last key wins", R"({"key":"wrong","cmd":"lock","key":")" + kKey + R"("})", "", "(read as lock)"},
      {"the last key loses", R"({"key":")" + kKey + R"(","cmd":"lock","key":"wrong"})", "",
       std::string(kNotFromAppPage)},
      {"an escaped member name", R"({"k\u0065y":")" + kKey + R"(","cmd":"lo\u0063k"})", "", "(read as lock)"},
      {"a byte order mark first", "\xEF\xBB\xBF" + good, "", "(read as lock)"},
      {"a byte order mark after white space", " \xEF\xBB\xBF" + good, "", std::string(kNotFromAppPage)},
      {"half a byte order mark", "\xEF\xBB" + good, "", std::string(kNotFromAppPage)},
      {"white space around", " \t\r\n" + good + "\n ", "", "(read as lock)"},
      {"text after the object", good + " x", "", std::string(kNotFromAppPage)},
      {"a NUL byte ends the text", good + " " + std::string(1, '\0') + "anything", "", "(read as lock)"},
      {"a NUL byte inside the object",
       R"({"key":")" + kKey + R"(","cmd":"lock")" + std::string(1, '\0') + "}", "",
       std::string(kNotFromAppPage)},
      {"a NUL byte in a string", R"({"key":")" + kKey + R"(","cmd":"lo)" + std::string(1, '\0') + R"(ck"})",
       "", std::string(kNotFromAppPage)},
      {"invalid UTF-8", R"({"key":")" + kKey + R"(","cmd":"lock","x":")" + "\xC0\x80" + R"("})", "",
       std::string(kNotFromAppPage)},
      {"an encoded surrogate", R"({"key":")" + kKey + R"(","cmd":"lock","x":")" + "\xED\xA0\x80" + R"("})",
       "", std::string(kNotFromAppPage)},
      {"an unpaired surrogate escape", R"({"key":")" + kKey + R"(","cmd":"lock","x":"\ud800"})", "",
       std::string(kNotFromAppPage)},
      {"a paired surrogate escape", R"({"key":")" + kKey + R"(","cmd":"lock","x":"\ud83d\ude00"})", "",
       "(read as lock)"},
      {"a number too large for a double", R"({"key":")" + kKey + R"(","cmd":"lock","x":1e400})", "",
       std::string(kNotFromAppPage)},
      {"a negative one", R"({"key":")" + kKey + R"(","cmd":"lock","x":[-1e400]})", "",
       std::string(kNotFromAppPage)},
      {"310 digits", R"({"key":")" + kKey + R"(","cmd":"lock","x":)" + std::string(310, '9') + "}", "",
       std::string(kNotFromAppPage)},
      {"a number too small for a double is zero", R"({"key":")" + kKey + R"(","cmd":"lock","x":1e-400})", "",
       "(read as lock)"},
      {"a trailing comma", R"({"key":")" + kKey + R"(","cmd":"lock",})", "", std::string(kNotFromAppPage)},
      {"a deep value, without recursion",
       R"({"key":")" + kKey + R"(","cmd":"lock","x":)" + deep_array(1'000'000) + "}", "", "(read as lock)"},
      {"a deep value left open", R"({"key":")" + kKey + R"(","cmd":"lock","x":)" + std::string(100'000, '['),
       "", std::string(kNotFromAppPage)},
      {"arguments that are no object", message_with_args("unlock", "[1]"), "",
       "invalid args for command unlock: expected a JSON object"},
      {"null arguments", message_with_args("unlock", "null"), "",
       "invalid args for command unlock: expected a JSON object"},
      {"no arguments: an empty object", good, "unlock",
       refused("unlock", "masterPassword", "missing required key")},
  };
  expect_readings(cases);
}

// Null counts as absent for the optional length and reauthDays, but is a type error for a password
// or a delay. The delay must fit 0 to 65535, so 65536 is refused by value. A vault nested 200,000
// arrays deep still gets an ordinary type refusal.
TEST(MessageReading, ArgumentsAreReadAsTheTreeReadThem) {
  // Keys are checked in the command's order, not the text's, which is why length is reported
  // before lower. A length must be an integer from 0 to 255, so -0 reads as 0, but 20.0 and 1e2
  // count as floating-point. Integers that fit 64 bits, such as 256 or 18446744073709551615, are
  // refused by value. One past either end, -9223372036854775809 or 18446744073709551616, is
  // refused as a floating-point number.
  const std::vector<Case> cases = {
      {"a password", with_args(R"({"masterPassword":"pa\"ss\u00e9 \ud83d\ude00"})"), "unlock",
       "masterPassword=\"pa\"ss\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"the last of a repeated key", with_args(R"({"masterPassword":1,"masterPassword":"second"})"), "unlock",
       "masterPassword=\"second\""},
      {"a key that differs in case", with_args(R"({"masterpassword":"x"})"), "create_vault",
       refused("create_vault", "masterPassword", "missing required key")},
      {"a number for a password", with_args(R"({"masterPassword":12345})"), "unlock",
       refused("unlock", "masterPassword", "invalid type: an integer, expected a string")},
      {"null for a password", with_args(R"({"masterPassword":null})"), "unlock",
       refused("unlock", "masterPassword", "invalid type: null, expected a string")},
      {"keys in the command's order, not the text's", with_args(R"({"newPassword":7,"oldPassword":[]})"),
       "change_master_password",
       refused("change_master_password", "oldPassword", "invalid type: an array, expected a string")},
      {"both passwords", with_args(R"({"newPassword":"b","oldPassword":"a"})"), "change_master_password",
       "oldPassword=\"a\" newPassword=\"b\""},
      {"a length absent", with_args("{" + kFlags + "}"), "generate_password", "length=absent flags=10101"},
      {"a length of null", with_args(R"({"length":null,)" + kFlags + "}"), "generate_password",
       "length=absent flags=10101"},
      {"a length of minus zero", with_args(R"({"length":-0,)" + kFlags + "}"), "generate_password",
       "length=0 flags=10101"},
      {"a length of 255", with_args(R"({"length":255,)" + kFlags + "}"), "generate_password",
       "length=255 flags=10101"},
      {"a length of 256", with_args(R"({"length":256,)" + kFlags + "}"), "generate_password",
       refused("generate_password", "length", "invalid value: 256, expected an integer from 0 to 255")},
      {"a negative length", with_args(R"({"length":-1,)" + kFlags + "}"), "generate_password",
       refused("generate_password", "length", "invalid value: -1, expected an integer from 0 to 255")},
      {"the smallest 64-bit length", with_args(R"({"length":-9223372036854775808,)" + kFlags + "}"),
       "generate_password",
       refused("generate_password", "length",
               "invalid value: -9223372036854775808, expected an integer from 0 to 255")},
      {"a length below 64 bits", with_args(R"({"length":-9223372036854775809,)" + kFlags + "}"),
       "generate_password",
       refused("generate_password", "length",
               "invalid type: a floating-point number, expected an integer from 0 to 255")},
      {"the largest 64-bit length", with_args(R"({"length":18446744073709551615,)" + kFlags + "}"),
       "generate_password",
       refused("generate_password", "length",
               "invalid value: 18446744073709551615, expected an integer from 0 to 255")},
      {"a length beyond 64 bits", with_args(R"({"length":18446744073709551616,)" + kFlags + "}"),
       "generate_password",
       refused("generate_password", "length",
               "invalid type: a floating-point number, expected an integer from 0 to 255")},
      {"a length of 20.0", with_args(R"({"length":20.0,)" + kFlags + "}"), "generate_password",
       refused("generate_password", "length",
               "invalid type: a floating-point number, expected an integer from 0 to 255")},
      {"a length of 1e2", with_args(R"({"length":1e2,)" + kFlags + "}"), "generate_password",
       refused("generate_password", "length",
               "invalid type: a floating-point number, expected an integer from 0 to 255")},
      {"a length as text", with_args(R"({"length":"20",)" + kFlags + "}"), "generate_password",
       refused("generate_password", "length", "invalid type: a string, expected an integer from 0 to 255")},
      {"a flag as a number",
       with_args(R"({"lower":true,"upper":1,"digits":true,"symbols":false,"excludeAmbiguous":true})"),
       "generate_password",
       refused("generate_password", "upper", "invalid type: an integer, expected a boolean")},
      {"a flag missing", with_args(R"({"lower":true,"upper":true,"digits":true,"excludeAmbiguous":true})"),
       "generate_password", refused("generate_password", "symbols", "missing required key")},
      {"the first bad key is reported", with_args(R"({"lower":"yes","length":300})"), "generate_password",
       refused("generate_password", "length", "invalid value: 300, expected an integer from 0 to 255")},
      {"a text to copy", with_args(R"({"text":"secret","clearAfterSeconds":30})"), "copy_to_clipboard",
       "text=\"secret\" clearAfterSeconds=30"},
      {"a delay beyond 16 bits", with_args(R"({"text":"x","clearAfterSeconds":65536})"), "copy_to_clipboard",
       refused("copy_to_clipboard", "clearAfterSeconds",
               "invalid value: 65536, expected an integer from 0 to 65535")},
      {"a delay of null", with_args(R"({"text":"x","clearAfterSeconds":null})"), "copy_to_clipboard",
       refused("copy_to_clipboard", "clearAfterSeconds",
               "invalid type: null, expected an integer from 0 to 65535")},
      {"days absent", with_args("{}"), "enable_biometrics", "reauthDays=absent"},
      {"days of null", with_args(R"({"reauthDays":null})"), "enable_biometrics", "reauthDays=absent"},
      {"days as an object", with_args(R"({"reauthDays":{}})"), "enable_biometrics",
       refused("enable_biometrics", "reauthDays",
               "invalid type: an object, expected an integer from 0 to 65535")},
      {"an event's name", with_args(R"({"event":"vault-locked"})"), "shell:event.listen", "read"},
      {"an event's name as a number", with_args(R"({"event":5})"), "shell:event.unlisten",
       "invalid args for shell command shell:event.unlisten: `event` must be a string"},
      {"no event's name", with_args("{}"), "shell:event.listen",
       "invalid args for shell command shell:event.listen: `event` must be a string"},
      {"the focus question takes none", with_args("{}"), "shell:window.is_focused", "read"},
      {"no vault", with_args("{}"), "save_vault", refused("save_vault", "vault", "missing required key")},
      {"a vault of text", with_args(R"({"vault":"hunter2"})"), "save_vault",
       refused("save_vault", "vault", "invalid type: string, expected struct Vault")},
      {"a vault nested 200,000 deep", with_args(R"({"vault":)" + deep_array(200'000) + "}"), "save_vault",
       refused("save_vault", "vault", "invalid type: sequence, expected u32")},
  };
  expect_readings(cases);
}

// The vault readers' own table, each case as the `vault` argument of a
// message: the same result through the message, from both readers.
TEST(MessageReading, EveryVaultCaseReadsAsTheTreeReadIt) {
  // Each table case becomes the vault argument of one message, and both readers must match each
  // other and the case's own result.
  for (const vault::testing::VaultArgumentCase& c : vault::testing::vault_argument_cases()) {
    SCOPED_TRACE(c.text.substr(0, 300));
    const MessageOutcome outcome = read_both(with_args(R"({"vault":)" + c.text + "}"));
    // A case whose result is "ok" must read as "read"; any other result is the refusal text
    // save_vault must give for the vault key.
    const std::string expected = c.result == "ok" ? "read" : refused("save_vault", "vault", c.result);
    EXPECT_EQ(reading_of(outcome, "save_vault"), expected);
    // A vault is kept only when it was read.
    EXPECT_EQ(outcome.vault.has_value(), c.result == "ok");
  }
}

}  // namespace
}  // namespace quillory::reference
