/*
 * Tests sealing and opening vault text with XChaCha20-Poly1305 through seal_vault_text,
 * open_vault_text and its in-place form. Sealing draws a 24-byte nonce from the injected random
 * source, a FakeRandom that can be scripted or made to fail, and returns that nonce with the
 * sealed bytes. Opening needs the same key, nonce and associated data. The tests cover a fixed
 * vector, tampering with each input, nonce freshness, empty text and input too short to hold a
 * tag.
 */
#include "vault/sealing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_random.h"

namespace quillory::vault {
namespace {

// Reads two hex digits at a time with std::stoi in base 16, one byte per pair.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Bytes count up from `first`, so sequence_key(0x80) gives 0x80, 0x81, 0x82 and so on, and each
// test gets a distinct, repeatable key.
VaultKey sequence_key(std::uint8_t first) {
  VaultKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

// Views the bytes as chars without copying, to pass them where associated data is taken as text.
std::string_view as_view(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The XChaCha20-Poly1305 test vector published with the CFRG's XChaCha draft
// (section A.3.1), sealed through our own call with the nonce scripted in.
TEST(SealVaultText, MatchesThePublishedXChaCha20Poly1305Vector) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  const auto ad = from_hex("50515253c0c1c2c3c4c5c6c7");
  const auto nonce = from_hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  const auto expected = from_hex(
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6"
      "708c"
      "54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9"
      "76"
      "8812f615c68b13b52e"
      "c0875924c1c7987947deafd8780acf49");
  fakes::FakeRandom random;
  // Scripting the nonce makes sealing deterministic, so its output can be compared byte for byte
  // with the expected vector.
  random.script(nonce);
  const VaultKey key = sequence_key(0x80);

  auto sealed = seal_vault_text(key, as_view(ad), secure_bytes_from(plaintext), random);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(sealed->sealed.begin(), sealed->sealed.end()), expected);
  EXPECT_EQ(std::vector<std::uint8_t>(sealed->nonce.data(), sealed->nonce.data() + 24), nonce);

  auto opened = open_vault_text(key, sealed->nonce, as_view(ad), sealed->sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(as_text(*opened), plaintext);
}

TEST(OpenVaultText, EveryFlippedBitOfBodyOrTagFailsAuthentication) {
  fakes::FakeRandom random;
  const VaultKey key = sequence_key(1);
  const std::string ad = "v1|argon2id|19|8192|1|1|AAECAwQFBgcICQoLDA0ODw==";
  auto sealed = seal_vault_text(key, ad, secure_bytes_from("{\"schemaVersion\":2}"), random);
  ASSERT_TRUE(sealed.ok());
  SecureBytes text = sealed->sealed;
  // Flips each bit in turn, checks that both open forms refuse it, and then flips it back so the
  // next bit starts from intact text.
  for (std::size_t bit = 0; bit < text.size() * 8; ++bit) {
    text[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto opened = open_vault_text(key, sealed->nonce, ad, text);
    ASSERT_FALSE(opened.ok()) << "bit " << bit;
    EXPECT_EQ(opened.error(), VaultError::AuthFailed);
    // In place too, and nothing of the text comes out decrypted.
    SecureBytes in_place_text = text;
    auto in_place = open_vault_text_in_place(key, sealed->nonce, ad, in_place_text);
    ASSERT_FALSE(in_place.ok()) << "bit " << bit;
    EXPECT_EQ(in_place.error(), VaultError::AuthFailed);
    // A failed in-place open must not leave decrypted text in the caller's buffer.
    EXPECT_EQ(as_text(in_place_text).find("schemaVersion"), std::string_view::npos);
    text[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  // Another parameter in the associated data, another nonce or another key.
  EXPECT_EQ(
      open_vault_text(key, sealed->nonce, "v1|argon2id|19|8192|2|1|AAECAwQFBgcICQoLDA0ODw==", text).error(),
      VaultError::AuthFailed);
  Nonce other_nonce = sealed->nonce;
  // Flipping one bit of the nonce's last byte is enough to fail authentication.
  other_nonce[23] ^= 1;
  EXPECT_EQ(open_vault_text(key, other_nonce, ad, text).error(), VaultError::AuthFailed);
  EXPECT_EQ(open_vault_text(sequence_key(2), sealed->nonce, ad, text).error(), VaultError::AuthFailed);
  // The loop restored every bit, so the text opens again; this shows that the refusals above came
  // from the changed inputs.
  EXPECT_TRUE(open_vault_text(key, sealed->nonce, ad, text).ok());
  // The in-place form returns the plaintext length, so only that prefix of the buffer is compared.
  auto length = open_vault_text_in_place(key, sealed->nonce, ad, text);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(as_text(text).substr(0, *length), "{\"schemaVersion\":2}");
}

TEST(SealVaultText, DrawsAFreshNonceEveryTime) {
  fakes::FakeRandom random;
  const VaultKey key = sequence_key(3);
  auto a = seal_vault_text(key, "ad", secure_bytes_from("same text"), random);
  auto b = seal_vault_text(key, "ad", secure_bytes_from("same text"), random);
  ASSERT_TRUE(a.ok() && b.ok());
  // Even unscripted, FakeRandom yields a new nonce per call, so equal key, text and associated
  // data still seal to different bytes.
  EXPECT_FALSE(a->nonce.equals(b->nonce));
  EXPECT_NE(a->sealed, b->sealed);
}

TEST(SealVaultText, AnEmptyTextSealsToTheTagAlone) {
  fakes::FakeRandom random;
  auto sealed = seal_vault_text(sequence_key(4), "ad", SecureBytes(), random);
  ASSERT_TRUE(sealed.ok());
  // An empty text seals to exactly kTagBytes and opens back to an empty result.
  EXPECT_EQ(sealed->sealed.size(), kTagBytes);
  auto opened = open_vault_text(sequence_key(4), sealed->nonce, "ad", sealed->sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

TEST(SealVaultText, ReportsRandomnessWhenNoNonceCanBeDrawn) {
  fakes::FakeRandom random;
  // When no nonce can be drawn, sealing reports Randomness rather than producing sealed bytes.
  random.fail_always();
  auto sealed = seal_vault_text(sequence_key(5), "ad", secure_bytes_from("text"), random);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error(), VaultError::Randomness);
}

TEST(OpenVaultText, ATextShorterThanTheTagIsDamaged) {
  const std::vector<std::uint8_t> short_text(15, 0);
  // Input too short to hold a tag is reported as Damaged, not AuthFailed, by both forms, even with
  // a default Nonce.
  auto opened = open_vault_text(sequence_key(6), Nonce(), "ad", short_text);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), VaultError::Damaged);
  SecureBytes in_place(short_text.begin(), short_text.end());
  EXPECT_EQ(open_vault_text_in_place(sequence_key(6), Nonce(), "ad", in_place).error(), VaultError::Damaged);
}

}  // namespace
}  // namespace quillory::vault
