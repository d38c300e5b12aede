/*
 * Tests the vault header. parse_vault_header reads a JSON object or a nine-value array holding
 * key-derivation costs, salt, nonce and ciphertext, decodes the base64 fields and builds the
 * associated data string. build_header_text writes the compact form back, and the base64 codec is
 * checked case by case and against libsodium. Members keeps each value as raw JSON, so a case
 * changes one value and the helpers build the object or array text. Failures fall into two kinds:
 * Damaged for any problem of form, and ParamsRejected for well-formed costs outside the allowed
 * ranges.
 */
#include "vault/header.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vault/base64.h"
#include "vault/storage_test_support.h"

namespace quillory::vault {
namespace {

using testing::as_bytes;

// Salt bytes 0..15, nonce bytes 0..23, a ciphertext of 16 zero bytes.
constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kNonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
// This decodes to sixteen bytes, the shortest ciphertext the cases accept; 15 and 0 bytes are
// refused.
constexpr const char* kTagOnly = "AAAAAAAAAAAAAAAAAAAAAA==";

// The nine members as raw JSON, changed one at a time by the cases.
struct Members {
  // The defaults form an accepted header; each string is inserted into the text as is, so quotes
  // belong to the value itself.
  std::string version = "1";
  std::string kdf = "\"argon2id\"";
  std::string argon2Version = "19";
  std::string memoryKiB = "262144";
  std::string iterations = "3";
  std::string parallelism = "1";
  std::string salt = std::string("\"") + kSalt + "\"";
  std::string nonce = std::string("\"") + kNonce + "\"";
  std::string ciphertext = std::string("\"") + kTagOnly + "\"";

  // extra is appended after the ninth member and before the closing brace, so it must start with a
  // comma.
  std::string object(std::string_view extra = "") const {
    return "{\"version\":" + version + ",\"kdf\":" + kdf + ",\"argon2Version\":" + argon2Version +
           ",\"memoryKiB\":" + memoryKiB + ",\"iterations\":" + iterations +
           ",\"parallelism\":" + parallelism + ",\"salt\":" + salt + ",\"nonce\":" + nonce +
           ",\"ciphertext\":" + ciphertext + std::string(extra) + "}";
  }
  // The array form is positional, in the same order as the object's members.
  std::string array(std::string_view extra = "") const {
    return "[" + version + "," + kdf + "," + argon2Version + "," + memoryKiB + "," + iterations + "," +
           parallelism + "," + salt + "," + nonce + "," + ciphertext + std::string(extra) + "]";
  }
};

// Applies one change to a default Members, so each case names only what differs.
Members with(void (*change)(Members&)) {
  Members m;
  change(m);
  return m;
}

// Success maps to nullopt, so accepted and refused texts compare in one expression.
std::optional<VaultError> parse_error(const std::string& text) {
  auto r = parse_vault_header(as_bytes(text));
  if (r.ok()) return std::nullopt;
  return r.error();
}

struct HeaderCase {
  const char* what;
  std::string text;
  std::optional<VaultError> expected;  // nullopt: accepted
};

TEST(ParseVaultHeader, JudgesFormBeforeCost) {
  // Short names keep the table readable: D for problems of form, P for a well-formed cost out of
  // range.
  constexpr auto D = VaultError::Damaged;
  constexpr auto P = VaultError::ParamsRejected;
  // Ranges taken from the cases: memoryKiB from 8192 to 262144, iterations from 1 to 10 and
  // parallelism from 1 to 4, with one past either end ParamsRejected. A cost must be a plain
  // integer that fits 32 bits: fractions, exponents, signs, strings and 4294967296 are Damaged,
  // while -0 reads as zero and so fails the range check instead.
  const std::vector<HeaderCase> cases = {
      {"the written form", Members().object(), std::nullopt},
      {"memory at its floor", with([](Members& m) { m.memoryKiB = "8192"; }).object(), std::nullopt},
      {"memory below", with([](Members& m) { m.memoryKiB = "8191"; }).object(), P},
      {"memory above", with([](Members& m) { m.memoryKiB = "262145"; }).object(), P},
      {"no passes", with([](Members& m) { m.iterations = "0"; }).object(), P},
      {"ten passes", with([](Members& m) { m.iterations = "10"; }).object(), std::nullopt},
      {"eleven passes", with([](Members& m) { m.iterations = "11"; }).object(), P},
      {"no lanes", with([](Members& m) { m.parallelism = "0"; }).object(), P},
      {"four lanes", with([](Members& m) { m.parallelism = "4"; }).object(), std::nullopt},
      {"five lanes", with([](Members& m) { m.parallelism = "5"; }).object(), P},
      {"kdf with a capital", with([](Members& m) { m.kdf = "\"Argon2id\""; }).object(), D},
      {"format version 2", with([](Members& m) { m.version = "2"; }).object(), D},
      {"argon2 version 16", with([](Members& m) { m.argon2Version = "16"; }).object(), D},
      {"salt of 15 bytes", with([](Members& m) { m.salt = "\"AAECAwQFBgcICQoLDA0O\""; }).object(), D},
      {"salt of 17 bytes", with([](Members& m) { m.salt = "\"AAECAwQFBgcICQoLDA0ODxA=\""; }).object(), D},
      {"salt without padding", with([](Members& m) { m.salt = "\"AAECAwQFBgcICQoLDA0ODw\""; }).object(), D},
      {"salt with a line break",
       with([](Members& m) { m.salt = "\"AAECAwQFBgcI\\nCQoLDA0ODw==\""; }).object(), D},
      {"salt with stray low bits", with([](Members& m) { m.salt = "\"AAECAwQFBgcICQoLDA0ODx==\""; }).object(),
       D},
      {"salt in URL-safe letters", with([](Members& m) { m.salt = "\"-_ECAwQFBgcICQoLDA0ODw==\""; }).object(),
       D},
      {"salt with bytes above ASCII", with([](Members& m) {
                                        // Bytes above 0x7f are refused even where an alphabet
                                        // character would stand.
                                        m.salt =
                                            "\"AAECAwQFBgcICQoLDA\xd0\xb2"
                                            "Dw==\"";
                                      }).object(),
       D},
      {"salt escaped in JSON",
       with([](Members& m) { m.salt = "\"\\u0041AECAwQFBgcICQoLDA0ODw==\""; }).object(), std::nullopt},
      {"bad salt and bad cost", with([](Members& m) {
                                  // A salt of the wrong length together with an out-of-range cost
                                  // is Damaged, not ParamsRejected, so form is judged before cost.
                                  m.salt = "\"AAECAwQFBgcICQoLDA0O\"";
                                  m.memoryKiB = "1";
                                }).object(),
       D},
      {"nonce of 23 bytes",
       with([](Members& m) { m.nonce = "\"AAECAwQFBgcICQoLDA0ODxAREhMUFRY=\""; }).object(), D},
      {"ciphertext escaped in JSON",
       with([](Members& m) { m.ciphertext = "\"\\u0041AAAAAAAAAAAAAAAAAAAAA\\u003d=\""; }).object(),
       std::nullopt},
      {"ciphertext with a bad escape",
       with([](Members& m) { m.ciphertext = "\"\\qAAAAAAAAAAAAAAAAAAAAA==\""; }).object(), D},
      {"ciphertext as a number", with([](Members& m) { m.ciphertext = "16"; }).object(), D},
      {"ciphertext of 15 bytes", with([](Members& m) { m.ciphertext = "\"AAAAAAAAAAAAAAAAAAAA\""; }).object(),
       D},
      {"ciphertext of no bytes", with([](Members& m) { m.ciphertext = "\"\""; }).object(), D},
      {"cost with a fraction", with([](Members& m) { m.memoryKiB = "262144.0"; }).object(), D},
      {"cost with an exponent", with([](Members& m) { m.iterations = "3e0"; }).object(), D},
      {"negative cost", with([](Members& m) { m.parallelism = "-1"; }).object(), D},
      {"cost of minus zero, which is zero", with([](Members& m) { m.parallelism = "-0"; }).object(), P},
      {"cost beyond 32 bits", with([](Members& m) { m.memoryKiB = "4294967296"; }).object(), D},
      {"cost as a string", with([](Members& m) { m.memoryKiB = "\"262144\""; }).object(), D},
      {"kdf as a number", with([](Members& m) { m.kdf = "1"; }).object(), D},
      {"an unknown member", Members().object(",\"comment\":{\"nested\":[1,2,{}]}"), std::nullopt},
      {"a member twice", Members().object(",\"iterations\":3"), D},
      {"an unknown member with bad JSON", Members().object(",\"x\":[1,]"), D},
      {"a line break after the brace", Members().object() + "\n", std::nullopt},
      {"white space around", " \t\r\n" + Members().object() + " \r\n\t", std::nullopt},
      {"a character after the brace", Members().object() + "x", D},
      {"a second object", Members().object() + "{}", D},
      {"nine values in an array", Members().array(), std::nullopt},
      {"eight values", "[1,\"argon2id\",19,262144,3,1,\"" + std::string(kSalt) + "\",\"" + kNonce + "\"]", D},
      {"ten values", Members().array(",0"), D},
      {"an empty object", "{}", D},
      {"a string", "\"vault\"", D},
      {"nothing", "", D},
      {"truncated", Members().object().substr(0, 60), D},
  };
  // Beyond the ranges, the table shows that unknown members are skipped only when they are valid
  // JSON, a repeated member is Damaged, white space may surround the value but any other trailing
  // text is Damaged, and the array form needs exactly nine values.
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.expected) << c.what << ": " << c.text;
  }
  // A member missing, each in turn.
  const char* names[] = {"\"version\"",   "\"kdf\"",        "\"argon2Version\"",
                         "\"memoryKiB\"", "\"iterations\"", "\"parallelism\"",
                         "\"salt\"",      "\"nonce\"",      "\"ciphertext\""};
  for (const char* name : names) {
    std::string text = Members().object();
    // Renaming a key keeps nine members but leaves one required name absent; the new key is
    // unknown and ignored, so the result must be Damaged.
    text.replace(text.find(name), std::string(name).size(), "\"renamed\"");
    EXPECT_EQ(parse_error(text), VaultError::Damaged) << "missing " << name;
  }
}

TEST(ParseVaultHeader, DecodesTheFieldsAndBindsThemInTheAssociatedData) {
  const std::string text = with([](Members& m) {
                             m.memoryKiB = "65536";
                             m.iterations = "2";
                             m.parallelism = "4";
                             // This ciphertext is 18 bytes counting from 1 to 18, as checked
                             // below.
                             m.ciphertext = "\"AQIDBAUGBwgJCgsMDQ4PEBES\"";
                           }).object();
  auto header = parse_vault_header(as_bytes(text));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->params, (KdfParams{65536, 2, 4}));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(header->salt[i], i);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(header->nonce[i], i);
  EXPECT_EQ(header->ciphertext, (SecureBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The associated data joins v1, the kdf name, argon2 version 19 and the three costs with bars,
  // then appends the salt's base64 text, so changing any of these fields changes what the
  // ciphertext is bound to.
  EXPECT_EQ(header->associatedData, "v1|argon2id|19|65536|2|4|AAECAwQFBgcICQoLDA0ODw==");

  // drop_decoded_header empties the ciphertext and zeroes salt and nonce in place.
  drop_decoded_header(*header);
  EXPECT_TRUE(header->ciphertext.empty());
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(header->salt[i], 0);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(header->nonce[i], 0);
}

TEST(ParseVaultHeader, TheSaltTextIsTakenAfterJsonUnescaping) {
  const std::string text = with([](Members& m) { m.salt = "\"\\u0041AECAwQFBgcICQoLDA0ODw==\""; }).object();
  auto header = parse_vault_header(as_bytes(text));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->associatedData, std::string("v1|argon2id|19|262144|3|1|") + kSalt);
}

TEST(BuildHeaderText, WritesTheCompactFormThatParsesBack) {
  Nonce nonce;
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(i);
  // Seventeen bytes of 0xff, one more than the shortest accepted ciphertext.
  const std::vector<std::uint8_t> sealed(17, 0xff);
  const std::string text = build_header_text({262144, 3, 1}, kSalt, nonce, sealed);
  // The written form has no white space and uses the same member order as Members().object().
  EXPECT_EQ(text,
            "{\"version\":1,\"kdf\":\"argon2id\",\"argon2Version\":19,\"memoryKiB\":262144,\"iterations\":3,"
            "\"parallelism\":1,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"nonce\":"
            "\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX\","
            "\"ciphertext\":\"//////////////////////8=\"}");
  auto header = parse_vault_header(as_bytes(text));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->ciphertext.size(), 17u);
  EXPECT_EQ(build_associated_data({262144, 3, 1}, kSalt), std::string("v1|argon2id|19|262144|3|1|") + kSalt);
}

struct Base64Case {
  const char* text;
  std::optional<std::string> decoded;  // nullopt: refused
};

TEST(Base64, AcceptsOnlyTheCanonicalPaddedStandardForm) {
  // Padding to a multiple of four is required, and the unused low bits of the last character must
  // be zero, which Zh== and Zm9= break. White space, URL-safe letters, bytes above 0x7f, padding
  // in the middle and padding alone are all refused. The empty text decodes to no bytes.
  const std::vector<Base64Case> cases = {
      {"", std::string()},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {" Zm9v", std::nullopt},
      {"-_-_", std::nullopt},
      {"AA\x80\x80", std::nullopt},
      {"AA\xd0\xb2", std::nullopt},
      {"Zm9\xff", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"====", std::nullopt},
  };
  for (const Base64Case& c : cases) {
    auto decoded = decode_base64(c.text);
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.text;
    if (decoded) {
      EXPECT_EQ(as_text(*decoded), *c.decoded) << c.text;
      // Re-encoding gives back the same text, which holds because only the canonical form is
      // accepted.
      EXPECT_EQ(encode_base64(*decoded), c.text);
    }
  }
}

// The codec is our own (libsodium 1.0.18 takes some bytes above 0x7f for
// alphabet characters); on ASCII text it must answer exactly as libsodium.
TEST(Base64, AgreesWithLibsodiumOnAsciiText) {
  ASSERT_GE(sodium_init(), 0);
  // A fixed-seed linear congruential generator, so every run tests the same texts; the shift drops
  // the low bits.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  // Besides the standard alphabet and padding, this holds characters that must be refused:
  // URL-safe letters, space, line break and a dot.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_ \n.";
  for (int round = 0; round < 20000; ++round) {
    // Half the rounds start from a valid encoding, then maybe change one character.
    std::vector<std::uint8_t> bytes(next() % 40);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(next());
    std::string text = encode_base64(bytes);
    std::vector<char> reference(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(reference.data(), reference.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    ASSERT_EQ(text, std::string(reference.data()));
    // Odd rounds replace one character, and rounds 3, 10, 17 and so on also cut 0 to 2 characters,
    // giving lengths that are not multiples of four.
    if (round % 2 == 1 && !text.empty()) text[next() % text.size()] = alphabet[next() % alphabet.size()];
    if (round % 7 == 3) text = text.substr(0, text.size() - next() % 3);

    // One byte more than the text is always enough, since decoding never yields more bytes than
    // there are characters.
    std::vector<std::uint8_t> out(text.size() + 1);
    std::size_t length = 0;
    const bool sodium_ok = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr,
                                             &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    auto ours = decode_base64(text);
    // Our decoder must accept exactly the texts libsodium accepts, and then yield the same bytes.
    ASSERT_EQ(ours.has_value(), sodium_ok) << text;
    if (ours) {
      ASSERT_EQ(std::vector<std::uint8_t>(ours->begin(), ours->end()),
                std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)))
          << text;
    }
  }
}

// Long texts are coded a chunk of a few thousand bytes at a time: lengths on
// both sides of the chunk boundaries, and a bad character anywhere, must still
// answer as libsodium does.
TEST(Base64, LongTextsAgreeWithLibsodiumAcrossChunkBoundaries) {
  ASSERT_GE(sodium_init(), 0);
  std::uint32_t state = 777;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  // 3072 bytes encode to exactly 4096 characters, so these sizes fall on both sides of one and two
  // such lengths, plus one long text spanning several.
  for (const std::size_t size :
       {3069u, 3070u, 3071u, 3072u, 3073u, 3074u, 3075u, 3076u, 6141u, 6144u, 6147u, 6148u, 20000u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(next());
    const std::string text = encode_base64(bytes);
    std::vector<char> reference(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(reference.data(), reference.size(), bytes.data(), size, sodium_base64_VARIANT_ORIGINAL);
    ASSERT_EQ(text, std::string(reference.data())) << size;
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.has_value()) << size;
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end())) << size;

    // One character outside the alphabet, in the first chunk, at a chunk
    // boundary, in the last full quad and in the padded quad.
    for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, text.size() - 5,
                                 text.size() - 1, std::size_t{next() % text.size()}}) {
      // Positions past the end are skipped: 3069 bytes encode to 4092 characters, so positions
      // 4095 and 4096 do not exist there.
      if (at >= text.size()) continue;
      // A padding character out of place, a URL-safe letter and a space.
      for (const char bad : {'=', '-', ' '}) {
        std::string broken = text;
        broken[at] = bad;
        std::vector<std::uint8_t> out(broken.size());
        std::size_t length = 0;
        const bool sodium_ok =
            sodium_base642bin(out.data(), out.size(), broken.data(), broken.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) == 0;
        EXPECT_EQ(decode_base64(broken).has_value(), sodium_ok) << size << " " << at << " " << bad;
      }
      // A byte above 0x7f is never an alphabet character (libsodium takes some).
      std::string broken = text;
      broken[at] = '\xC3';
      EXPECT_FALSE(decode_base64(broken).has_value()) << size << " " << at;
    }
  }
}

}  // namespace
}  // namespace quillory::vault
