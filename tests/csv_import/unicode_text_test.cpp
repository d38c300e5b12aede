#include "csv_import/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory::csv_import {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TruncateChars, CountsUnicodeScalarValuesNotBytes) {
  EXPECT_EQ(truncate_chars(repeat("a", 600), 500), repeat("a", 500));
  // 500 two-byte letters are 1000 bytes but only 500 characters: kept whole.
  EXPECT_EQ(truncate_chars(repeat("é", 500), 500), repeat("é", 500));
  EXPECT_EQ(truncate_chars(repeat("€", 501), 500), repeat("€", 500));
  // A character outside the BMP is one character (two UTF-16 units).
  EXPECT_EQ(truncate_chars("😀😀😀", 2), "😀😀");
  EXPECT_EQ(truncate_chars("ab", 0), "");
  EXPECT_EQ(truncate_chars("", 5), "");
}

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_white_space(" \t\r\n\v\f a b \u00A0\u3000\u2028\u2009\u0085"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u1680\u202F\u205F\u2029x"), "x");
  // Zero-width space and the byte-order mark are not white space.
  EXPECT_EQ(trim_unicode_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
  EXPECT_EQ(trim_unicode_white_space("\u00A0 \u3000"), "");
  // Bytes that are not UTF-8 stop the trim instead of being misread.
  EXPECT_EQ(trim_unicode_white_space("\xA0x\xC2"), "\xA0x\xC2");
}

TEST(IsValidUtf8, RefusesEveryMalformedForm) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii text, long enough for the word loop"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF"));
  const char* const malformed[] = {
      "caf\xE9",               // Latin-1
      "\x80",                  // lone continuation byte
      "\xC0\x80",              // overlong NUL
      "\xE0\x80\xAF",          // overlong slash
      "\xED\xA0\x80",          // surrogate half
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "abcdefgh\xE2\x82",      // cut short at the end
      "\xE2\x28\xA1",          // continuation missing
  };
  for (const char* bytes : malformed) EXPECT_FALSE(is_valid_utf8(bytes)) << testing::PrintToString(bytes);
}

TEST(StripBom, RemovesOneLeadingMarkOnly) {
  EXPECT_EQ(strip_bom("\xEF\xBB\xBF\xEF\xBB\xBFname"), "\xEF\xBB\xBFname");
  EXPECT_EQ(strip_bom("name"), "name");
  EXPECT_EQ(strip_bom("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace quillory::csv_import
