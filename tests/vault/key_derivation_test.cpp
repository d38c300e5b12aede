#include "vault/key_derivation.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "fakes/fake_random.h"

namespace quillory::vault {
namespace {

// Small enough for unit tests; the cost check allows nothing cheaper.
constexpr KdfParams kCheap{8192, 1, 1};

Salt fixed_salt(std::uint8_t seed = 7) {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(seed + i);
  return salt;
}

VaultKey key_for(std::string_view password, const KdfParams& params = kCheap) {
  VaultKey key;
  EXPECT_TRUE(derive_key(password, fixed_salt(), params, key).ok());
  return key;
}

TEST(DeriveKey, RefusesCostOutsideTheRangesBeforeAnyWork) {
  const KdfParams refused[] = {{8191, 1, 1},  {262145, 1, 1}, {8192, 0, 1},
                               {8192, 11, 1}, {8192, 1, 0},   {8192, 1, 5}};
  for (const KdfParams& p : refused) {
    VaultKey out;
    out[0] = 1;
    auto key = derive_key("password", fixed_salt(), p, out);
    EXPECT_TRUE(out.equals(VaultKey())) << "a refused derivation leaves the key zero";
    ASSERT_FALSE(key.ok()) << p.memoryKiB << "/" << p.iterations << "/" << p.parallelism;
    EXPECT_EQ(key.error(), CryptoError::ParamsRejected);
    EXPECT_EQ(to_vault_error(key.error()), VaultError::ParamsRejected);
  }
}

TEST(DeriveKey, NormalisesThePasswordToNfcAndNothingMore) {
  // e + combining acute accent and the precomposed letter are the same text.
  EXPECT_TRUE(key_for("caf\x65\xCC\x81 au lait").equals(key_for("caf\xC3\xA9 au lait")));
  // A compatibility ligature is not folded into the letters it stands for.
  EXPECT_FALSE(key_for("\xEF\xAC\x81sh").equals(key_for("fish")));
  // No trimming, no case folding.
  EXPECT_FALSE(key_for("secret ").equals(key_for("secret")));
  EXPECT_FALSE(key_for("Secret").equals(key_for("secret")));
  // An empty password is the caller's business, not the derivation's.
  VaultKey empty;
  EXPECT_TRUE(derive_key("", fixed_salt(), kCheap, empty).ok());
}

TEST(NormalizeNfc, ComposesCanonicallyAndKeepsEmbeddedNul) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"e\xCC\x81", "\xC3\xA9"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // Hangul jamo compose to one syllable
      {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"},    // combining marks put in canonical order
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},              // compatibility forms stay
      {"\xE2\x84\xAB", "\xC3\x85"},                  // a canonical singleton maps
  };
  for (const Case& c : cases) {
    auto out = normalize_nfc(c.in);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(as_text(*out), c.out);
  }
  EXPECT_FALSE(normalize_nfc("\xC3").has_value());
  EXPECT_FALSE(normalize_nfc("\xED\xA0\x80").has_value());
}

TEST(DeriveKey, LibsodiumAndLibargon2AgreeOnOneLane) {
  const KdfParams sets[] = {{8192, 1, 1}, {8192, 3, 1}, {16384, 2, 1}};
  const std::string password = "correct horse battery staple";
  const Salt salt = fixed_salt(42);
  for (const KdfParams& p : sets) {
    VaultKey ours;
    ASSERT_TRUE(derive_key(password, salt, p, ours).ok());
    VaultKey sodium_key;
    ASSERT_EQ(
        crypto_pwhash(sodium_key.data(), sodium_key.size(), password.data(), password.size(), salt.data(),
                      p.iterations, std::size_t{p.memoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13),
        0);
    VaultKey argon2_key;
    ASSERT_EQ(argon2id_hash_raw(p.iterations, p.memoryKiB, 1, password.data(), password.size(), salt.data(),
                                salt.size(), argon2_key.data(), argon2_key.size()),
              ARGON2_OK);
    EXPECT_TRUE(ours.equals(sodium_key)) << p.memoryKiB << "/" << p.iterations;
    EXPECT_TRUE(sodium_key.equals(argon2_key)) << p.memoryKiB << "/" << p.iterations;
  }
}

TEST(DeriveKey, SeveralLanesGiveTheLibargon2KeyAndDifferFromOneLane) {
  const Salt salt = fixed_salt();
  VaultKey two;
  ASSERT_TRUE(derive_key("pw", salt, {8192, 1, 2}, two).ok());
  VaultKey expected;
  ASSERT_EQ(
      argon2id_hash_raw(1, 8192, 2, "pw", 2, salt.data(), salt.size(), expected.data(), expected.size()),
      ARGON2_OK);
  EXPECT_TRUE(two.equals(expected));
  EXPECT_FALSE(two.equals(key_for("pw")));
}

// Several lanes are computed on the calling thread, one after another: the
// same keys as libargon2's one-call function, which gives each lane a
// thread of its own (the keys here were taken from it, and agree with the
// tests' own Argon2id of argon2id_final_blocks.h).
TEST(DeriveKey, SeveralLanesOnOneThreadGiveTheKeysOfOneThreadPerLane) {
  struct Case {
    KdfParams params;
    const char* key_hex;
  } cases[] = {
      {{8192, 2, 2}, "6ea68d55728c40749a9ec0d47a41b6b680f09eaf757674d701a43e883e17919d"},
      {{16384, 1, 3}, "699e89f43c6a1d2afffbaa09759f46d1600e18993caf86e73de0c75ad14f0444"},
      {{8192, 3, 4}, "fe3ba8ce974b8aeaf95c1c159338acf53ce23944b83f5b44ba6a619c7901bdb8"},
  };
  const std::string password = "correct horse battery staple";
  const Salt salt = fixed_salt(42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_hex);
    VaultKey ours;
    ASSERT_TRUE(derive_key(password, salt, c.params, ours).ok());
    std::vector<char> hex(2 * ours.size() + 1);
    sodium_bin2hex(hex.data(), hex.size(), ours.data(), ours.size());
    EXPECT_STREQ(hex.data(), c.key_hex);
    VaultKey threaded;
    ASSERT_EQ(
        argon2id_hash_raw(c.params.iterations, c.params.memoryKiB, c.params.parallelism, password.data(),
                          password.size(), salt.data(), salt.size(), threaded.data(), threaded.size()),
        ARGON2_OK);
    EXPECT_TRUE(ours.equals(threaded));
  }
}

// RFC 9106, section 5.3. Its vector uses a secret and associated data, which
// only libargon2's full interface can express; it pins the library that
// derives keys with several lanes, with a thread for each lane and with the
// one thread that derive_key asks for.
TEST(Argon2id, MatchesTheRfc9106TestVectorOnFourThreadsAndOnOne) {
  for (const std::uint32_t threads : {4u, 1u}) {
    SCOPED_TRACE(threads);
    std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04), tag(32);
    argon2_context ctx{};
    ctx.out = tag.data();
    ctx.outlen = static_cast<std::uint32_t>(tag.size());
    ctx.pwd = password.data();
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = salt.data();
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = secret.data();
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = ad.data();
    ctx.adlen = static_cast<std::uint32_t>(ad.size());
    ctx.t_cost = 3;
    ctx.m_cost = 32;
    ctx.lanes = 4;
    ctx.threads = threads;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    const std::vector<std::uint8_t> expected = {
        0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c, 0x08, 0xc0, 0x37, 0xa3, 0x4a, 0x8b, 0x53, 0xc9,
        0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75, 0xb6, 0x5e, 0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
    EXPECT_EQ(tag, expected);
  }
}

TEST(RandomSalt, TakesSixteenBytesOrReportsRandomness) {
  fakes::FakeRandom random;
  std::vector<std::uint8_t> scripted(16);
  for (std::size_t i = 0; i < scripted.size(); ++i) scripted[i] = static_cast<std::uint8_t>(0xa0 + i);
  random.script(scripted);
  Salt salt;
  ASSERT_TRUE(random_salt(random, salt).ok());
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(salt[i], scripted[i]);
  wipe_salt(salt);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(salt[i], 0);

  random.fail_always();
  Salt kept = fixed_salt();
  auto refused = random_salt(random, kept);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(kept.equals(Salt())) << "a failed draw leaves no old bytes in the salt";
  EXPECT_EQ(to_vault_error(refused.error()), VaultError::Randomness);
}

}  // namespace
}  // namespace quillory::vault
