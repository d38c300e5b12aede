/*
 * Tests the pull-style JSON reader through its public calls. The areas covered are string decoding
 * and the exact refusal messages with their byte offsets, and whole-text syntax checks made by
 * skip_value followed by finish. Also covered are walking objects and arrays member by member,
 * typed reads of booleans and integers with messages that name the kind found, the lexeme range
 * helpers, and skipping very deep nesting. Most cases compare error() text, by prefix or in full,
 * so a change in wording or in how offsets are counted shows up here. Once a call fails, the
 * reader keeps that first error and later calls fail too.
 */
#include "platform/json_pull_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::platform {
namespace {

// Whole-text syntax check: one value, then only white space.
std::string check_syntax(std::string_view text) {
  JsonPullReader reader(text);
  // finish runs only after skip_value succeeds, so the message returned is the first failure. For
  // example, "{} x" skips the object, then finish stops at the x and error() reads "trailing
  // characters at byte 3".
  if (reader.skip_value() && reader.finish()) return "ok";
  return reader.error();
}

// Pairs a JSON string literal, quotation marks included, with the exact bytes read_string must
// produce for it.
struct StringCase {
  std::string json;
  std::string decoded;
};

TEST(JsonPullReader, DecodesEscapesAndValidUtf8) {
  const std::vector<StringCase> cases = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u0000a")", std::string("\0a", 2)},
      {R"("\u20ac")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"\xC2\x80 \xDF\xBF\"", "\xC2\x80 \xDF\xBF"},
      {"\"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF\"",
       "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
      {"\"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
      {"\"\x7F\"", "\x7F"},
      // Long enough for the eight-byte scan, with the special byte at each offset.
      {R"("abcdefghijklmnop\nqrstuvwxyz")", "abcdefghijklmnop\nqrstuvwxyz"},
      {"\"abcdefg\xC3\xA9hijklmnop\"", "abcdefg\xC3\xA9hijklmnop"},
  };
  for (const auto& c : cases) {
    JsonPullReader reader(c.json);
    // out starts non-empty, so the equality check below also shows that read_string replaces the
    // old content instead of appending to it.
    SecureText out = "previous content";
    // ASSERT ends the loop at the first case that fails, printing the input and the reader's
    // message.
    ASSERT_TRUE(reader.read_string(out)) << c.json << ": " << reader.error();
    EXPECT_EQ(out.view(), c.decoded) << c.json;
    EXPECT_TRUE(reader.finish());
  }
}

// A text with the expected start of its error message; in the syntax tests "ok" stands for
// acceptance.
struct RefusalCase {
  std::string json;
  std::string message_start;
};

TEST(JsonPullReader, RefusesMalformedStrings) {
  const std::vector<RefusalCase> cases = {
      // UTF-8: overlong forms, encoded surrogates, beyond U+10FFFF, stray and missing continuation bytes.
      {"\"\xC0\x80\"", "invalid UTF-8 in string at byte 1"},
      {"\"\xC1\xBF\"", "invalid UTF-8"},
      {"\"\xE0\x80\x80\"", "invalid UTF-8"},
      {"\"\xE0\x9F\xBF\"", "invalid UTF-8"},
      {"\"\xF0\x80\x80\x80\"", "invalid UTF-8"},
      {"\"\xF0\x8F\xBF\xBF\"", "invalid UTF-8"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8"},
      {"\"\xED\xBF\xBF\"", "invalid UTF-8"},
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8"},
      {"\"\xF5\x80\x80\x80\"", "invalid UTF-8"},
      {"\"\xFF\"", "invalid UTF-8"},
      {"\"\x80\"", "invalid UTF-8"},
      {"\"abcdefgh\xE2\x82\"", "invalid UTF-8 in string at byte 9"},
      {"\"\xE2\x82", "invalid UTF-8"},
      {"\"\xC3\"", "invalid UTF-8"},
      // Escapes.
      {R"("\x")", "invalid escape in string at byte 1"},
      {R"("\U0041")", "invalid escape"},
      {R"("\u12g4")", "invalid escape"},
      {R"("\u12")", "invalid escape"},
      {"\"\\", "unterminated string"},
      {R"("ab\ud800")", "lone surrogate in string escape at byte 3"},
      {R"("\udc00")", "lone surrogate"},
      {R"("\ud800x")", "lone surrogate"},
      {R"("\ud800\u0041")", "lone surrogate"},
      {R"("\ud800\ud800")", "lone surrogate"},
      {R"("\ud800\n")", "lone surrogate"},
      {R"("\ud800\uzzzz")", "invalid escape in string at byte 7"},
      {R"("\udfff\ud800")", "lone surrogate"},
      // Control characters must be escaped.
      {"\"a\x01\"", "control character in string at byte 2"},
      {"\"a\tb\"", "control character"},
      {"\"a\nb\"", "control character"},
      {std::string("\"a\0b\"", 5), "control character"},
      {"\"abcdefghijklmno\x1F\"", "control character in string at byte 16"},
      {"\"never closed", "unterminated string"},
  };
  for (const auto& c : cases) {
    JsonPullReader reader(c.json);
    // out starts empty; only the return value and the message are checked.
    SecureText out;
    EXPECT_FALSE(reader.read_string(out)) << c.json;
    EXPECT_TRUE(reader.error().starts_with(c.message_start)) << c.json << " gave: " << reader.error();
    // The same refusal when the string is only skipped, or is a member name.
    EXPECT_NE(check_syntax(c.json), "ok") << c.json;
    // Putting the text in name position exercises the member-name reading of the same bytes; only
    // that the whole text is not accepted is required.
    EXPECT_NE(check_syntax("{" + c.json + ":1}"), "ok") << c.json;
  }
}

// Strings are scanned in blocks of sixteen and eight bytes up to their first
// special byte; each kind of special byte, at every offset of the first three
// blocks and in the bytes left over at the end of the text, must be met where
// it stands.
TEST(JsonPullReader, MeetsEachSpecialByteAtEveryOffsetOfTheScanBlocks) {
  // One kind of special byte or sequence to insert into a run of plain letters. error_offset lets
  // a refusal fall later than the first inserted byte: in the last entry it is 5, so the message
  // points at the sixth inserted byte.
  struct Special {
    std::string bytes;             // put into the string at the offset
    std::string decoded;           // what they decode to, or empty for a refusal
    std::string refusal;           // the message's start when refused
    std::size_t error_offset = 0;  // of the refused byte within `bytes`
  };
  // Entries with an empty refusal must decode; the others must fail with the given prefix followed
  // by the offset computed below.
  const std::vector<Special> specials = {
      {"\\n", "\n", ""},
      {"\\\"", "\"", ""},
      {"\\u00e9", "\xC3\xA9", ""},
      {"\xC3\xA9", "\xC3\xA9", ""},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
      {"\x7F", "\x7F", ""},
      {"\x1F", "", "control character in string at byte "},
      {std::string(1, '\0'), "", "control character in string at byte "},
      {"\xFF", "", "invalid UTF-8 in string at byte "},
      {"\xC3(", "", "invalid UTF-8 in string at byte "},
      // A run of multi-byte sequences, and a bad one at the end of a run.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9", ""},
      {"\xE6\x97\xA5\xC3\xA9\xE6\x9C", "", "invalid UTF-8 in string at byte ", 5},
  };
  // Lengths 0 to 48 span the first three sixteen-byte blocks and every leftover tail. Each special
  // is therefore tried before, inside and just after each block boundary, and in texts shorter
  // than one block.
  for (std::size_t length = 0; length <= 48; ++length) {
    const std::string plain(length, 'a');
    {
      // Only the closing quotation mark: the text ends right after it.
      const std::string json = "\"" + plain + "\"";
      JsonPullReader reader(json);
      SecureText out;
      ASSERT_TRUE(reader.read_string(out)) << length;
      EXPECT_EQ(out.view(), plain);
      EXPECT_TRUE(reader.finish());
      // Without the closing quotation mark the scan runs to the end of the text, and the offset
      // equals its size. For length 3, "\"aaa" has four bytes, so the message ends "at byte 4".
      EXPECT_EQ(check_syntax("\"" + plain), "unterminated string at byte " + std::to_string(length + 1));
    }
    // at runs up to length inclusive, so the special bytes are also placed directly before the
    // closing quotation mark.
    for (std::size_t at = 0; at <= length; ++at) {
      for (const Special& special : specials) {
        // The first `at` letters, then the special bytes, then the rest of the letters.
        const std::string body = plain.substr(0, at) + special.bytes + plain.substr(at);
        const std::string json = "\"" + body + "\"";
        JsonPullReader reader(json);
        SecureText out;
        if (special.refusal.empty()) {
          ASSERT_TRUE(reader.read_string(out)) << length << " " << at << ": " << reader.error();
          EXPECT_EQ(out.view(), plain.substr(0, at) + special.decoded + plain.substr(at))
              << length << " " << at;
          EXPECT_TRUE(reader.finish());
          // Inside an array the same string goes through the skipping path, which must accept
          // whatever read_string accepts.
          EXPECT_EQ(check_syntax("[" + json + "]"), "ok");
        } else {
          // 1 for the opening quotation mark, plus `at` letters, plus error_offset. With at = 4
          // and the last entry that gives 1 + 4 + 5 = 10.
          const std::string message = special.refusal + std::to_string(at + 1 + special.error_offset);
          EXPECT_FALSE(reader.read_string(out));
          EXPECT_EQ(reader.error(), message) << length << " " << at;
          // The skipping path must give the same message and offset as read_string, not just a
          // failure.
          EXPECT_EQ(check_syntax(json), message) << length << " " << at;
        }
      }
    }
  }
}

// Covers white space around a value, each literal and number form, empty and blank texts, trailing
// content, malformed numbers, literals and punctuation, and unclosed containers. Number offsets
// point at the number's first byte, as in "1." at byte 0. "01" and "0x10" fail as trailing
// characters, so a number ends after a leading zero. A byte order mark before the value is
// refused.
TEST(JsonPullReader, ChecksSyntaxOfWholeTexts) {
  const std::vector<RefusalCase> cases = {
      {"{}", "ok"},
      {" \t\r\n[ ] \n", "ok"},
      {R"({"a":[1,-0,0.5,-1.5e+10,2E-3,true,false,null,{"b":{}}],"c":""})", "ok"},
      {"0", "ok"},
      {"-0.0e0", "ok"},
      {"", "unexpected end of text at byte 0"},
      {"   ", "unexpected end of text"},
      {"{} x", "trailing characters at byte 3"},
      {"{}}", "trailing characters"},
      {"[] []", "trailing characters"},
      {"\"a\"\"b\"", "trailing characters"},
      {"01", "trailing characters"},
      {"1.", "invalid number at byte 0"},
      {".5", "expected a value"},
      {"+1", "expected a value"},
      {"-", "invalid number"},
      {"1e", "invalid number"},
      {"1e+", "invalid number"},
      {"-a", "invalid number"},
      {"0x10", "trailing characters"},
      {"NaN", "expected a value"},
      {"Infinity", "expected a value"},
      {"tru", "invalid literal"},
      {"nul", "invalid literal"},
      {"True", "expected a value"},
      {"truex", "trailing characters"},
      {R"({"a" 1})", "expected `:` at byte 5"},
      {R"({"a":1,})", "expected a member name"},
      {R"({,})", "expected a member name"},
      {R"({"a":1 "b":2})", "expected `,` or `}`"},
      {R"({1:2})", "expected a member name"},
      {R"({'a':1})", "expected a member name"},
      {R"({"a":1])", "expected `,` or `}`"},
      {R"({"a":})", "expected a value"},
      {"[1,]", "expected a value at byte 3"},
      {"[,1]", "expected a value"},
      {"[1 2]", "expected `,` or `]`"},
      {"[1,,2]", "expected a value"},
      {"[1}", "expected `,` or `]`"},
      {"[[]", "unexpected end of text"},
      {R"({"a":[1,2)", "unexpected end of text"},
      {"\xEF\xBB\xBF{}", "expected a value"},
  };
  for (const auto& c : cases) {
    const std::string result = check_syntax(c.json);
    EXPECT_TRUE(result.starts_with(c.message_start)) << c.json << " gave: " << result;
  }
}

TEST(JsonPullReader, WalksObjectsAndArraysAndDecodesMemberNames) {
  const std::string text = R"( { "na\u006de" : "x" , "list" : [ 1 , "two" , [ ] , { } ] , "e" : { } } )";
  JsonPullReader reader(text);
  std::string_view name;
  SecureText value;
  std::string_view lexeme;
  ASSERT_TRUE(reader.begin_object());
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_EQ(name, "name");
  ASSERT_TRUE(reader.read_string(value));
  EXPECT_EQ(value.view(), "x");
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_EQ(name, "list");
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.read_number(lexeme));
  EXPECT_EQ(lexeme, "1");
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.read_string(value));
  EXPECT_EQ(value.view(), "two");
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.begin_array());
  EXPECT_FALSE(reader.next_element());
  ASSERT_TRUE(reader.next_element());
  // skip_value passes over the empty object without the caller opening it.
  ASSERT_TRUE(reader.skip_value());
  EXPECT_FALSE(reader.next_element());
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_EQ(name, "e");
  ASSERT_TRUE(reader.begin_object());
  EXPECT_FALSE(reader.next_member(name));
  // This second false closes the outer object, so only white space is left for finish.
  EXPECT_FALSE(reader.next_member(name));
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(reader.finish());
}

// read_bool on a string puts the reader in its failed state. Every later call returns false, and
// fail with a new message leaves the first message in place.
TEST(JsonPullReader, FirstErrorSticksAndLaterCallsFail) {
  JsonPullReader reader(R"(["a", 5])");
  SecureText value;
  bool flag = false;
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  EXPECT_FALSE(reader.read_bool(flag));
  EXPECT_EQ(reader.error(), "invalid type: string, expected a boolean");
  EXPECT_FALSE(reader.read_string(value));
  EXPECT_FALSE(reader.next_element());
  EXPECT_FALSE(reader.skip_value());
  EXPECT_FALSE(reader.finish());
  EXPECT_FALSE(reader.fail("another"));
  EXPECT_EQ(reader.error(), "invalid type: string, expected a boolean");
}

// Each text is read bare and after leading white space, so the kind is judged at the first byte
// after white space. A number with a fraction or exponent is named floating point, one without is
// an integer. "nope" is no value at all, so the syntax error is reported instead of a type error.
TEST(JsonPullReader, TypeMessagesNameTheKindFoundNeverTheValue) {
  const std::vector<RefusalCase> cases = {
      {R"("hunter2-secret")", "invalid type: string, expected a boolean"},
      {"12345", "invalid type: integer, expected a boolean"},
      {"-12345", "invalid type: integer, expected a boolean"},
      {"1.25", "invalid type: floating point, expected a boolean"},
      {"1e3", "invalid type: floating point, expected a boolean"},
      {"null", "invalid type: null, expected a boolean"},
      {"[]", "invalid type: sequence, expected a boolean"},
      {"{}", "invalid type: map, expected a boolean"},
      {"nope", "expected a value"},
  };
  for (const auto& c : cases) {
    for (const std::string& text : {c.json, " \n\t" + c.json}) {
      JsonPullReader reader(text);
      bool flag = false;
      EXPECT_FALSE(reader.read_bool(flag));
      EXPECT_TRUE(reader.error().starts_with(c.message_start)) << text << " gave: " << reader.error();
    }
  }
  // The same kind naming applies in the other direction: read_string on true names a boolean.
  JsonPullReader reader("true");
  SecureText text;
  EXPECT_FALSE(reader.read_string(text));
  EXPECT_EQ(reader.error(), "invalid type: boolean, expected a string");
}

struct IntegerCase {
  std::string json;
  std::string result;  // the value in decimal, or the message
};

// Reads json as Int and returns the decimal value or, on refusal, the reader's message, so both
// outcomes compare as one string. A uint8_t passed to std::to_string is promoted to int and prints
// as a number.
template <class Int>
std::string read_as(std::string_view json) {
  JsonPullReader reader(json);
  Int value{};
  if (!reader.read_integer(value)) return reader.error();
  return std::to_string(value);
}

// Integer-ness comes from the text, not the value. A fraction or exponent makes a number floating
// point even when its value is whole, as in 20.0, 2e1 and -0.0. "-0" reads as 0 even for unsigned
// types. Values past the type's range, including ones past 64 bits, give "invalid value" instead
// of a wrapped result.
TEST(JsonPullReader, IntegersAreDecidedFromTheLexeme) {
  const std::vector<IntegerCase> u8 = {
      {"0", "0"},
      {"255", "255"},
      {"256", "invalid value: integer, expected u8"},
      {"300", "invalid value: integer, expected u8"},
      {"-1", "invalid value: integer, expected u8"},
      {"-0", "0"},
      {"-0.0", "invalid type: floating point, expected u8"},
      {"20.0", "invalid type: floating point, expected u8"},
      {"2e1", "invalid type: floating point, expected u8"},
      {"-1.5", "invalid type: floating point, expected u8"},
      {"\"20\"", "invalid type: string, expected u8"},
      {"null", "invalid type: null, expected u8"},
  };
  for (const auto& c : u8) EXPECT_EQ(read_as<std::uint8_t>(c.json), c.result) << c.json;

  const std::vector<IntegerCase> u16 = {
      {"65535", "65535"},
      {"70000", "invalid value: integer, expected u16"},
      {"30.0", "invalid type: floating point, expected u16"},
  };
  for (const auto& c : u16) EXPECT_EQ(read_as<std::uint16_t>(c.json), c.result) << c.json;

  const std::vector<IntegerCase> u32 = {
      {"4294967295", "4294967295"},
      {"4294967296", "invalid value: integer, expected u32"},
      {"99999999999999999999999", "invalid value: integer, expected u32"},
  };
  for (const auto& c : u32) EXPECT_EQ(read_as<std::uint32_t>(c.json), c.result) << c.json;

  const std::vector<IntegerCase> u64 = {
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "invalid value: integer, expected u64"},
  };
  for (const auto& c : u64) EXPECT_EQ(read_as<std::uint64_t>(c.json), c.result) << c.json;

  const std::vector<IntegerCase> i32 = {
      {"-0", "0"},
      {"-7", "-7"},
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
      {"2147483648", "invalid value: integer, expected i32"},
      {"-2147483649", "invalid value: integer, expected i32"},
      {"1E2", "invalid type: floating point, expected i32"},
  };
  for (const auto& c : i32) EXPECT_EQ(read_as<std::int32_t>(c.json), c.result) << c.json;

  // Both ends of the signed 64-bit range are read exactly, and one past either end is refused.
  const std::vector<IntegerCase> i64 = {
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "invalid value: integer, expected i64"},
      {"-9223372036854775809", "invalid value: integer, expected i64"},
  };
  for (const auto& c : i64) EXPECT_EQ(read_as<std::int64_t>(c.json), c.result) << c.json;
}

// parse_unsigned_lexeme takes a maximum and parse_signed_lexeme a minimum and a maximum; bounds
// are inclusive, as "-0" against a maximum of 0 shows. "-0" counts as 0, so it passes a range
// starting at 0 and fails one starting at 1. A fraction gives NotInteger before any range check.
TEST(JsonPullReader, LexemeHelpersHonourTheirRange) {
  std::uint64_t u = 0;
  EXPECT_EQ(parse_unsigned_lexeme("8192", 262144, u), IntegerParse::Ok);
  EXPECT_EQ(u, 8192U);
  EXPECT_EQ(parse_unsigned_lexeme("262145", 262144, u), IntegerParse::OutOfRange);
  EXPECT_EQ(parse_unsigned_lexeme("262144.0", 262144, u), IntegerParse::NotInteger);
  EXPECT_EQ(parse_unsigned_lexeme("-0", 0, u), IntegerParse::Ok);
  EXPECT_EQ(u, 0U);
  EXPECT_EQ(parse_unsigned_lexeme("-1", 10, u), IntegerParse::OutOfRange);
  std::int64_t s = 0;
  EXPECT_EQ(parse_signed_lexeme("-0", 0, 10, s), IntegerParse::Ok);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(parse_signed_lexeme("-1", 0, 10, s), IntegerParse::OutOfRange);
  EXPECT_EQ(parse_signed_lexeme("-0", 1, 10, s), IntegerParse::OutOfRange);
  EXPECT_EQ(parse_signed_lexeme("5", -10, -1, s), IntegerParse::OutOfRange);
  EXPECT_EQ(parse_signed_lexeme("-5", -10, -1, s), IntegerParse::Ok);
  EXPECT_EQ(s, -5);
}

// The unknown member's value is 32 Mi opening brackets followed by as many closing ones.
// skip_value must cross all of them and leave the reader at the next member, whose value is still
// read normally.
TEST(JsonPullReader, SkipsDeclaredStructureOfAnyDepthWithoutRecursion) {
  constexpr std::size_t kDepth = 32u << 20;  // 32 MiB of "["
  std::string text = R"({"unknown":)";
  text.append(kDepth, '[');
  text.append(kDepth, ']');
  text += R"(,"next":true})";
  JsonPullReader reader(text);
  std::string_view name;
  bool flag = false;
  ASSERT_TRUE(reader.begin_object());
  ASSERT_TRUE(reader.next_member(name));
  ASSERT_TRUE(reader.skip_value()) << reader.error();
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_EQ(name, "next");
  ASSERT_TRUE(reader.read_bool(flag));
  EXPECT_FALSE(reader.next_member(name));
  EXPECT_TRUE(reader.finish());
}

// With no closing brackets the skip reaches the end of the text, so the offset equals the text's
// size.
TEST(JsonPullReader, RefusesAnUnterminatedDeepRunAsMalformed) {
  constexpr std::size_t kDepth = 32u << 20;
  std::string text = R"({"unknown":)";
  text.append(kDepth, '[');
  JsonPullReader reader(text);
  std::string_view name;
  ASSERT_TRUE(reader.begin_object());
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_FALSE(reader.skip_value());
  EXPECT_EQ(reader.error(), "unexpected end of text at byte " + std::to_string(text.size()));

  // Deep and closed by the wrong bracket, past the first 64 levels.
  std::string mixed(100, '[');
  // The object at depth 100 is closed with ], which must be reported as the object's missing `,`
  // or `}`. This needs the kind of that deep container to be known when the bracket arrives.
  mixed += R"({"a":)";
  mixed += "1]";
  EXPECT_TRUE(check_syntax(mixed).starts_with("expected `,` or `}`"));
  std::string balanced;
  // Levels where i is a multiple of 3, starting with the outermost, are objects with member k; the
  // others are arrays. The closing loop runs i from 199 down, so each closer matches the opener
  // with the same i.
  for (int i = 0; i < 200; ++i) balanced += (i % 3 == 0) ? R"({"k":)" : "[";
  balanced += "0";
  for (int i = 199; i >= 0; --i) balanced += (i % 3 == 0) ? "}" : "]";
  EXPECT_EQ(check_syntax(balanced), "ok");
}

}  // namespace
}  // namespace quillory::platform
