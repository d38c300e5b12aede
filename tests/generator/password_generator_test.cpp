/*
 * Checks compose_password against scripted and seeded random sources. Length and class checks come
 * before any draw. A password of length L takes L character draws and then L − 1 shuffle draws.
 * Each rejected draw costs one more read, and a refused read ends composition with Randomness.
 * Scripted sources fix every draw so exact output can be traced, while seeded runs sample many
 * passwords to check class coverage and the exact alphabets; the error table's codes and messages
 * are pinned too.
 */
#include "generator/password_generator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/fake_random.h"
#include "generator/seeded_random.h"

namespace quillory::generator {
namespace {

// The four alphabets joined as lower, upper, digits, symbols: 26 + 26 + 10 + 23 = 85 characters,
// the count checked below.
constexpr std::string_view kAllCharacters =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789"
    "!@#$%^&*()-_=+[]{};:,.?";

// All four classes on; the fields run length, lower, upper, digits, symbols, exclude-ambiguous, as
// the cases below use them.
GeneratorRequest all_classes(std::optional<std::uint8_t> length = std::nullopt, bool exclude = false) {
  return {length, true, true, true, true, exclude};
}

// Scripts one accepted draw per value, each read as four little-endian bytes.
void script_draws(fakes::FakeRandom& random, const std::vector<std::uint32_t>& values) {
  for (std::uint32_t v : values) {
    // Least significant byte first, so the value 26 scripts the bytes {26, 0, 0, 0}.
    random.script({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
  }
}

// Copies the secure text into a std::string so gtest can compare and print it.
std::string text(const SecureText& s) {
  return std::string(s.view());
}

// The values reach the request as uint8_t, so 0 to 255 cover its whole range; a rejected length
// must consume no randomness.
TEST(ComposePassword, LengthOutsideEightTo128AnswersLengthBeforeAnyDraw) {
  for (int length : {0, 1, 7, 129, 200, 255}) {
    SCOPED_TRACE(length);
    fakes::FakeRandom random;
    auto r = compose_password(all_classes(static_cast<std::uint8_t>(length)), random);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GeneratorError::Length);
    EXPECT_EQ(random.calls(), 0u);
  }
}

// Length 3 with no class at all: the length check wins over the class check.
TEST(ComposePassword, ABadLengthWithNoClassAnswersLength) {
  fakes::FakeRandom random;
  auto r = compose_password(GeneratorRequest{3, false, false, false, false, false}, random);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GeneratorError::Length);
}

TEST(ComposePassword, NoClassAnswersNoClassWithoutDrawing) {
  fakes::FakeRandom random;
  for (bool exclude : {false, true}) {
    auto r = compose_password(GeneratorRequest{std::nullopt, false, false, false, false, exclude}, random);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GeneratorError::NoClass);
  }
  EXPECT_EQ(random.calls(), 0u);
}

// Length L takes L character draws plus L − 1 shuffle draws; a nullopt length yields 20
// characters, so 39 reads.
TEST(ComposePassword, AcceptedLengthsGiveExactly2LMinus1DrawsWithoutRejections) {
  // The counting fake's values stay far below every rejection bound.
  struct Case {
    std::optional<std::uint8_t> length;
    std::size_t expected;
  };
  for (const Case& c : {Case{8, 8}, Case{128, 128}, Case{std::nullopt, 20}, Case{33, 33}}) {
    SCOPED_TRACE(c.expected);
    fakes::FakeRandom random;
    auto r = compose_password(all_classes(c.length), random);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), c.expected);
    EXPECT_EQ(random.calls(), 2 * c.expected - 1);
  }
}

TEST(ComposePassword, ARejectedDrawCostsOneMoreRead) {
  fakes::FakeRandom random;
  // Every read after it comes from the fake's counting values, so only this one draw is redrawn:
  // 15 + 1 = 16 reads.
  script_draws(random, {0xFFFFFFFF});  // rejected for every alphabet size
  auto r = compose_password(all_classes(8), random);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(random.calls(), 2u * 8 - 1 + 1);
}

TEST(ComposePassword, ClassCharactersComeFirstThenPoolThenADescendingShuffle) {
  fakes::FakeRandom random;
  // lower[0], upper[0], digits[0], symbols[0]; then pool 0, 26, 52, 62 (the
  // first character of each class in the pool); then a shuffle that never
  // moves anything (j = i − 1 for i = 8..2).
  script_draws(random, {0, 0, 0, 0, 0, 26, 52, 62, 7, 6, 5, 4, 3, 2, 1});
  auto r = compose_password(all_classes(8), random);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text(*r), "aA0!aA0!");
}

TEST(ComposePassword, ShuffleSwapsPositionIMinus1WithTheDrawnIndex) {
  fakes::FakeRandom random;
  // Digits without ambiguous characters: "23456789". Class draw 0, pool
  // draws 1..7 give "23456789"; shuffle draws all 0 swap i − 1 with 0.
  script_draws(random, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0});
  // With j = 0 each time, i = 8 swaps '9' to the front ("93456782"), i = 7 brings '8' in
  // ("83456792"), and each later step pulls the next lower digit forward until i = 2 leaves
  // "34567892".
  auto r = compose_password(GeneratorRequest{8, false, false, true, false, true}, random);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text(*r), "34567892");
}

TEST(ComposePassword, ARefusalOnTheFirstOrTheLastDrawAnswersRandomness) {
  constexpr unsigned kLength = 20;
  // For length 20, call 1 is the first class draw, call 20 the last character draw and call 39 the
  // last shuffle draw.
  for (unsigned failing : {1u, kLength, 2 * kLength - 1}) {
    SCOPED_TRACE(failing);
    fakes::FakeRandom random;
    random.fail_on_call(failing);
    auto r = compose_password(all_classes(kLength), random);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GeneratorError::Randomness);
    EXPECT_EQ(random.calls(), failing) << "nothing is drawn after a refusal";
  }
}

TEST(ComposePassword, EveryEnabledClassIsPresentEvenAtLengthEight) {
  // A fixed seed makes the 2000 passwords identical on every run, so any failure reproduces.
  SeededRandom random(7);
  for (int round = 0; round < 2000; ++round) {
    auto r = compose_password(all_classes(8), random);
    ASSERT_TRUE(r.ok());
    const std::string pw = text(*r);
    ASSERT_NE(pw.find_first_of(kLowerAlphabet), std::string::npos) << pw;
    ASSERT_NE(pw.find_first_of(kUpperAlphabet), std::string::npos) << pw;
    ASSERT_NE(pw.find_first_of(kDigitAlphabet), std::string::npos) << pw;
    ASSERT_NE(pw.find_first_of(kSymbolAlphabet), std::string::npos) << pw;
  }
}

// Every character that can occur in many passwords of the request.
std::set<char> characters_seen(const GeneratorRequest& request, int rounds = 400) {
  // The check relies on 400 rounds of 128 characters hitting every character of the alphabet; the
  // fixed seed makes that outcome the same on every run.
  SeededRandom random(42);
  std::set<char> seen;
  for (int round = 0; round < rounds; ++round) {
    auto r = compose_password(request, random);
    EXPECT_TRUE(r.ok());
    // Stops at the first failure, which the EXPECT above has already recorded.
    if (!r.ok()) break;
    for (char c : r->view()) seen.insert(c);
  }
  return seen;
}

std::set<char> set_of(std::string_view chars) {
  return {chars.begin(), chars.end()};
}

TEST(ComposePassword, ProducesExactlyTheCharactersOfTheEnabledAlphabets) {
  struct Case {
    const char* name;
    GeneratorRequest request;
    std::string_view expected;
  };
  // With ambiguous characters excluded, the expected sets lack l, o, I, O, 0 and 1.
  const Case cases[] = {
      {"all four", all_classes(128), kAllCharacters},
      {"all four without ambiguous", all_classes(128, true),
       "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%^&*()-_=+[]{};:,.?"},
      {"digits without ambiguous", GeneratorRequest{128, false, false, true, false, true}, "23456789"},
      {"symbols only", GeneratorRequest{128, false, false, false, true, false}, kSymbolAlphabet},
      {"lower and digits", GeneratorRequest{128, true, false, true, false, false},
       "abcdefghijklmnopqrstuvwxyz0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(characters_seen(c.request), set_of(c.expected));
  }
  EXPECT_EQ(kAllCharacters.size(), 85u);
}

TEST(ComposePassword, ExcludingAmbiguousCharactersLeavesNoneOfThem) {
  const std::set<char> seen = characters_seen(all_classes(128, true), 1000);
  for (char c : kAmbiguousCharacters) EXPECT_EQ(seen.count(c), 0u) << c;
  // 85 minus the six characters missing from the exclude-ambiguous set above leaves 79.
  EXPECT_EQ(seen.size(), 79u);
}

// Each error maps to one fixed code and one fixed message, compared character for character.
TEST(GeneratorErrorTable, CodesAndMessages) {
  EXPECT_EQ(error_code(GeneratorError::NoClass), "noClass");
  EXPECT_EQ(error_message(GeneratorError::NoClass), "choose at least one character type");
  EXPECT_EQ(error_code(GeneratorError::Length), "length");
  EXPECT_EQ(error_message(GeneratorError::Length), "length must be from 8 to 128");
  EXPECT_EQ(error_code(GeneratorError::Randomness), "randomness");
  EXPECT_EQ(error_message(GeneratorError::Randomness), "randomness failed");
}

}  // namespace
}  // namespace quillory::generator
