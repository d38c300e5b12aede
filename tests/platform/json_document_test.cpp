/*
 * Tests JsonDocument::read and the values and readers over the document it returns. read maps a
 * refused text to "unreadable", so refusals compare like any other result. The cases cover
 * duplicate and byte-ordered names, the three number kinds and their bounds, independence from the
 * locale, NUL bytes and the byte order mark, very deep nesting, values that outlive a moved
 * document, lookup by name, and the pull reader's messages.
 */
#include "platform/json_document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"

namespace quillory::platform {
namespace {

using namespace std::string_literals;

// A document as compact text: members in the order the document gives them,
// numbers tagged with their kind (u, s, f), so that a case shows everything
// the document holds.
std::string show(JsonValue value) {
  switch (value.kind()) {
    case JsonKind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i != 0) out += ",";
        out += std::string(value.member_name(i)) + ":" + show(value.member_value(i));
      }
      return out + "}";
    }
    case JsonKind::Array: {
      std::string out = "[";
      bool first = true;
      for (JsonValue element : value.elements()) {
        if (!first) out += ",";
        first = false;
        out += show(element);
      }
      return out + "]";
    }
    case JsonKind::String:
      return "'" + std::string(value.string()) + "'";
    case JsonKind::Number:
      switch (value.number()) {
        case JsonNumber::Unsigned:
          // Numbers from 0 up to 18446744073709551615 show as Unsigned. Larger ones were read as
          // Float, as the number cases show.
          return "u" + std::to_string(value.unsigned_value());
        case JsonNumber::Signed:
          return "s" + std::to_string(value.signed_value());
        case JsonNumber::Float: {
          char text[32];
          // %g prints six significant digits in the current LC_NUMERIC. So 2.5 shows as f2,5 under
          // a decimal comma, and 18446744073709551616 shows as f1.84467e+19.
          std::snprintf(text, sizeof text, "f%g", value.float_value());
          return text;
        }
      }
      // Reached only for a number kind outside the three handled, which then shows as "?".
      break;
    case JsonKind::Boolean:
      return value.boolean() ? "true" : "false";
    case JsonKind::Null:
      return "null";
    case JsonKind::Invalid:
      break;
  }
  // Invalid values show as "?", which no case expects.
  return "?";
}

std::string read(std::string_view text) {
  std::optional<JsonDocument> document = JsonDocument::read(text);
  return document ? show(document->root()) : "unreadable";
}

struct Case {
  std::string text;
  std::string shown;
};

TEST(JsonDocument, KeepsTheLastOfEachNameAndGivesMembersInByteOrder) {
  // Duplicate names keep their last value, even when a name was written with an escape. An object
  // replaced by a later duplicate loses everything nested in it. Kept members are sorted by their
  // bytes, so "" comes first, "B" precedes "a", and a non-ASCII name sorts after every ASCII one.
  const std::vector<Case> cases = {
      {R"({"b":1,"a":2,"B":3,"\u00e9":4,"ab":5,"":6})", "{:u6,B:u3,a:u2,ab:u5,b:u1,\xC3\xA9:u4}"},
      {R"({"a":1,"a":"two","b":{"a":[],"a":{}}})", "{a:'two',b:{a:{}}}"},
      {R"({"a":1,"\u0061":2})", "{a:u2}"},
      {R"({"a":{"x":[1,{"y":2,"y":3}],"x":null}})", "{a:{x:null}}"},
      {R"([{"b":1,"a":1},{"a":2,"b":2}])", "[{a:u1,b:u1},{a:u2,b:u2}]"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"("\"\\\/\b\f\n\r\t")", "'\"\\/\b\f\n\r\t'"},
      {R"(["a\u0000b"])", std::string("['a\0b']", 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.shown) << c.text;
}

// Names that share their first eight bytes, NUL bytes, and objects too
// large for the small objects' sort.
TEST(JsonDocument, OrdersNamesByTheirBytesWhateverTheirLengthAndNumber) {
  // A prefix sorts before its extensions whatever their length ("passwor" < "password" <
  // "passwordChangedAt"). NUL is an ordinary byte inside a name, so "a" < "a\0" < "a\0b". Byte
  // 0x7F sorts before multi-byte names.
  EXPECT_EQ(read(R"({"passwordHistory":1,"password":2,"passwordChangedAt":3,"passwor":4,"a\u0000b":5,"a":6,)"
                 R"("a\u0000":7,"\u00ff":8,"\u007f":9})"),
            "{a:u6,a\0:u7,a\0b:u5,passwor:u4,password:u2,passwordChangedAt:u3,passwordHistory:u1,"
            "\x7F:u9,\xC3\xBF:u8}"s);
  std::string text = "{";
  std::string shown = "{";
  // Writes k199 down to k100, then each name again with "again", then k100 a third time. The
  // reader must sort an object of 100 members and keep the last of three duplicates, so shown
  // lists them ascending with k100 holding 'last'.
  for (int i = 99; i >= 0; --i) text += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(100 + i) + "\":\"again\",";
  text += "\"k100\":\"last\"}";
  for (int i = 0; i < 100; ++i) shown += "k" + std::to_string(100 + i) + (i == 0 ? ":'last'," : ":'again',");
  // Replaces the comma left by the loop with the closing brace.
  shown.back() = '}';
  EXPECT_EQ(read(text), shown);
}

TEST(JsonDocument, TellsUnsignedSignedAndFloatingPointNumbersApart) {
  // Integers from 0 to 2^64 − 1 are Unsigned, negative ones down to −2^63 are Signed, and one past
  // either bound becomes Float; -0 is a Signed zero. A fraction or exponent always gives a Float,
  // even for whole values like 20.0 or 1e2. Underflow gives a zero that keeps its sign, while a
  // subnormal such as 2.5e-310 survives. A value beyond the double range is refused rather than
  // made infinite, though 100e306 is exactly 1e308 and reads. Leading zeros, a bare dot, a lone
  // minus and a plus sign are refused.
  const std::vector<Case> cases = {
      {"0", "u0"},
      {"18446744073709551615", "u18446744073709551615"},
      {"18446744073709551616", "f1.84467e+19"},
      {"-0", "s0"},
      {"-1", "s-1"},
      {"-9223372036854775808", "s-9223372036854775808"},
      {"-9223372036854775809", "f-9.22337e+18"},
      {"20.0", "f20"},
      {"1e2", "f100"},
      {"-1.5E-3", "f-0.0015"},
      {"1e-400", "f0"},
      {"-1e-400", "f-0"},
      {"0.001e-321", "f0"},
      {"2.5e-310", "f2.5e-310"},
      {"0e999", "f0"},
      {"100e306", "f1e+308"},
      {"1000e306", "unreadable"},
      {"0.1e310", "unreadable"},
      {"1.7976931348623157e308", "f1.79769e+308"},
      {"1e309", "unreadable"},
      {"-1e400", "unreadable"},
      {std::string(400, '9'), "unreadable"},
      {"[1,1e999]", "unreadable"},
      {"01", "unreadable"},
      {"1.", "unreadable"},
      {"-", "unreadable"},
      {"+1", "unreadable"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.shown) << c.text;
}

// The program runs in the user's locale; a decimal comma there must not
// change how a number reads (2.5e400 would read as 2 and pass).
TEST(JsonDocument, ReadsFloatingPointNumbersWhateverTheLocale) {
  // A decimal comma locale of our own, compiled from the system's
  // definitions (scripts/setup installs them).
  fakes::TempDir locales;
  // localedef compiles the locale into a temporary directory, and LOCPATH makes setlocale look
  // there, so no system-wide copy is needed.
  const std::string compile =
      "localedef -i de_DE -f UTF-8 " + (locales.path() / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << "localedef could not make de_DE.UTF-8";
  ASSERT_EQ(::setenv("LOCPATH", locales.path().c_str(), 1), 0);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  EXPECT_EQ(read("[2.5]"), "[f2,5]");  // printed in the locale, read in spite of it
  // The refusal shows that the whole exponent was read despite the comma locale.
  EXPECT_EQ(read("[2.5e400]"), "unreadable");
  // Restores the C numeric locale and the search path, so later output prints numbers with a dot
  // again.
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(read("[2.5]"), "[f2.5]");
}

TEST(JsonDocument, EndsTheTextAtANulByteAfterTheValueAndSkipsAByteOrderMark) {
  // A NUL after a complete value and its whitespace ends the text, so whatever follows it is
  // ignored; a NUL before or inside a value is refused. A byte order mark is skipped only as the
  // first three bytes and only when a value follows it. Other trailing text, a second value and
  // empty input are refused.
  const std::vector<Case> cases = {
      {std::string("{} \0 trailing", 13), "{}"},
      {std::string("12\0x", 4), "u12"},
      {std::string("\0{}", 3), "unreadable"},
      {std::string("[1\0]", 4), "unreadable"},
      {std::string("{\"a\":1\0}", 8), "unreadable"},
      {std::string("tr\0ue", 5), "unreadable"},
      {"\xEF\xBB\xBF[1]", "[u1]"},
      {" \xEF\xBB\xBF[1]", "unreadable"},
      {"\xEF\xBB[1]", "unreadable"},
      {"\xEF\xBB\xBF", "unreadable"},
      {" [1] \r\n\t", "[u1]"},
      {"[1] x", "unreadable"},
      {"[1][2]", "unreadable"},
      {"", "unreadable"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.shown) << c.text;
}

TEST(JsonDocument, RefusesTextThePullReaderRefuses) {
  // Malformed UTF-8, unpaired surrogate escapes, raw control characters and unknown escapes are
  // refused. So are trailing commas, a missing colon, a non-string name, a truncated literal and
  // unclosed values.
  for (const char* text : {"\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\\ud800\"",
                           "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"a\x01\"", "\"\\x\"", "[1,]", "{\"a\" 1}",
                           "{\"a\":1,}", "{1:2}", "nul", "[", "\"open"}) {
    EXPECT_EQ(read(text), "unreadable") << text;
  }
}

TEST(JsonDocument, ReadsAndWalksAnyDepthWithoutRecursion) {
  // 2^20 = 1,048,576 levels, each an array holding an object, so the text opens over two million
  // containers before the innermost true.
  constexpr std::size_t kDepth = 1u << 20;
  std::string text = R"({"deep":)";
  for (std::size_t i = 0; i < kDepth; ++i) text += R"([{"a":)";
  text += "true";
  for (std::size_t i = 0; i < kDepth; ++i) text += "}]";
  text += R"(,"next":"x"})";
  std::optional<JsonDocument> document = JsonDocument::read(text);
  ASSERT_TRUE(document);
  JsonValueReader reader(document->root());
  std::string_view name;
  SecureText next;
  ASSERT_TRUE(reader.begin_object());
  ASSERT_TRUE(reader.next_member(name));
  EXPECT_EQ(name, "deep");
  // skip_value must pass over the whole nested value to reach "next", which it does without
  // recursing.
  ASSERT_TRUE(reader.skip_value());
  ASSERT_TRUE(reader.next_member(name));
  ASSERT_TRUE(reader.read_string(next));
  EXPECT_EQ(next, "x");
  // There is no third member: next_member reports the end without marking the reader failed.
  EXPECT_FALSE(reader.next_member(name));
  EXPECT_FALSE(reader.failed());

  // Walking down by hand reaches the bottom too.
  JsonValue value = document->root().find("deep").value();
  // Each step takes element 0 and then member "a", undoing one [{"a": level of the text.
  for (std::size_t i = 0; i < kDepth; ++i) value = value.elements().at(0).find("a").value();
  EXPECT_TRUE(value.boolean());
}

// A call keeps the values of its message after the message's document has
// moved to the call's own storage.
TEST(JsonDocument, ValuesTakenBeforeTheDocumentMovesStayValid) {
  constexpr std::string_view kText = R"({"a":[1,"two"],"b":true})";
  std::optional<JsonDocument> read = JsonDocument::read(kText);
  ASSERT_TRUE(read);
  // root and a are taken while the document still lives in read. The move constructor and the
  // later move assignment must keep them reaching the same storage, which belongs_to checks
  // against each new owner.
  const JsonValue root = read->root();
  const JsonValue a = root.find("a").value();

  JsonDocument constructed(std::move(*read));
  // Destroys the moved-from document, so the values may not rely on it.
  read.reset();
  EXPECT_EQ(show(root), "{a:[u1,'two'],b:true}");
  EXPECT_TRUE(root.belongs_to(constructed));

  std::optional<JsonDocument> other = JsonDocument::read("[]");
  ASSERT_TRUE(other);
  *other = std::move(constructed);
  // After move assignment over another document, a still reads the original array; the "[]"
  // document it replaced is gone.
  EXPECT_EQ(show(a), "[u1,'two']");
  EXPECT_TRUE(a.belongs_to(*other));
  // A reader started on an inner value walks just that array.
  JsonValueReader reader(a);
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.skip_value());
  ASSERT_TRUE(reader.next_element());
  SecureText two;
  ASSERT_TRUE(reader.read_string(two));
  EXPECT_EQ(two, "two");
}

TEST(JsonDocument, FindsMembersByExactName) {
  std::optional<JsonDocument> document = JsonDocument::read(R"({"b":1,"a":"x","ab":null,"A":true})");
  ASSERT_TRUE(document);
  const JsonValue root = document->root();
  // size counts the four members. find matches the whole name byte for byte, so a change of case,
  // a trailing space or a longer name misses.
  EXPECT_EQ(root.size(), 4U);
  EXPECT_EQ(root.find("a")->string(), "x");
  EXPECT_EQ(root.find("ab")->kind(), JsonKind::Null);
  EXPECT_TRUE(root.find("A")->boolean());
  EXPECT_EQ(root.find("b")->unsigned_value(), 1U);
  for (const char* absent : {"", "c", "B", "a ", "aa"}) EXPECT_FALSE(root.find(absent)) << absent;
  // find on a number gives nothing instead of failing.
  EXPECT_FALSE(root.find("b")->find("b"));  // not an object
}

// The reader over a document gives the pull reader's messages.
TEST(JsonValueReader, GivesThePullReadersMessages) {
  // Reads into a u8 and returns either the number or the reader's error text, so every case
  // compares a string.
  const auto integer_of = [](std::string_view text) -> std::string {
    std::optional<JsonDocument> document = JsonDocument::read(text);
    JsonValueReader reader(document->root());
    std::uint8_t value = 0;
    if (!reader.read_integer(value)) return reader.error();
    return std::to_string(value);
  };
  // Messages name the value's JSON kind (sequence for an array, map for an object) and the
  // expected type. -0 reads as 0, and 18446744073709551616 counts as floating point because the
  // document stored it as a Float.
  const std::vector<Case> cases = {
      {"255", "255"},
      {"-0", "0"},
      {"256", "invalid value: integer, expected u8"},
      {"-1", "invalid value: integer, expected u8"},
      {"20.0", "invalid type: floating point, expected u8"},
      {"18446744073709551616", "invalid type: floating point, expected u8"},
      {"\"20\"", "invalid type: string, expected u8"},
      {"null", "invalid type: null, expected u8"},
      {"[]", "invalid type: sequence, expected u8"},
      {"{}", "invalid type: map, expected u8"},
      {"true", "invalid type: boolean, expected u8"},
  };
  for (const Case& c : cases) EXPECT_EQ(integer_of(c.text), c.shown) << c.text;

  std::optional<JsonDocument> document = JsonDocument::read(R"([5,"x"])");
  JsonValueReader reader(document->root());
  bool flag = false;
  SecureText text;
  // array_length is taken from the value itself, before begin_array is called.
  EXPECT_EQ(reader.array_length(), 2U);
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  // Reading the integer 5 as a boolean fails and records the error that every later call then
  // reports.
  EXPECT_FALSE(reader.read_bool(flag));
  EXPECT_EQ(reader.error(), "invalid type: integer, expected a boolean");
  // The first error sticks.
  EXPECT_FALSE(reader.next_element());
  EXPECT_FALSE(reader.read_string(text));
  EXPECT_EQ(reader.error(), "invalid type: integer, expected a boolean");
}

}  // namespace
}  // namespace quillory::platform
