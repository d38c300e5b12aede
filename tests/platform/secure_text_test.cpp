/*
 * Tests SecureText's value behavior: copies, moves, appends and comparisons must keep the exact
 * text on both sides of its inline limit, including inside a vector that reallocates.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/secure_bytes.h"

namespace quillory {
namespace {

TEST(SecureText, KeepsItsTextAcrossCopiesMovesAndGrowthOnBothSidesOfTheInlineLimit) {
  const std::string long_text(200, 'x');
  // The lengths 0, 5, 40 and 200 cover the empty text and texts on both sides of the inline limit.
  for (const std::string& text : {std::string(), std::string("short"), std::string(40, 'y'), long_text}) {
    SecureText a(text);
    SecureText copy = a;
    SecureText moved = std::move(a);
    EXPECT_EQ(copy, std::string_view(text));
    EXPECT_EQ(moved, std::string_view(text));
    EXPECT_TRUE(a.empty());  // NOLINT: a moved-from text is empty
    copy = moved;
    moved = std::move(copy);
    EXPECT_EQ(moved, std::string_view(text));
  }
  SecureText grown;
  // A hundred appends of two bytes reach 200, growing across the limit along the way.
  for (int i = 0; i < 100; ++i) grown.append("ab");
  EXPECT_EQ(grown.size(), 200u);
  EXPECT_EQ(grown.view().substr(198), "ab");
}

TEST(SecureText, ComparesWithLiteralsViewsAndOtherTexts) {
  SecureText t("abc");
  EXPECT_TRUE(t == "abc");
  EXPECT_TRUE("abc" == t);
  EXPECT_TRUE(t == std::string_view("abc"));
  EXPECT_TRUE(t < SecureText("abd"));
}

TEST(SecureText, ElementsOfAVectorSurviveReallocation) {
  std::vector<SecureText> texts;
  for (int i = 0; i < 100; ++i) texts.emplace_back(std::string(static_cast<std::size_t>(i), 'z'));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].size(), i);
}

}  // namespace
}  // namespace quillory
