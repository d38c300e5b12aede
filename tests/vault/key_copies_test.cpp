// No copy of a vault key outlives the work that made it: a derivation, an
// opening that succeeds (the session's block is then the one copy), fails or
// throws. The work runs on a thread of its own, as a command runs on a
// worker, so whatever it leaves on its stack stays there to be found (glibc
// keeps the stacks of ended threads for reuse); the scan reads all of this
// process's private memory. Each case has a password of its own, so no other
// test in this program has ever made the key it looks for. Nor do the blocks
// of a derivation's lanes that give the key outlive it, nor the cipher's
// subkeys their sealing or opening.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/block_copies.h"
#include "fakes/fake_random.h"
#include "fakes/gate.h"
#include "fakes/memory_copies.h"
#include "vault/argon2id_final_blocks.h"
#include "vault/key_derivation.h"
#include "vault/open_vault.h"
#include "vault/sealing.h"
#include "vault/stack_wipe.h"
#include "vault/vault_file_fixture.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::vault {
namespace {

using KeyCopies = fakes::MemoryCopies<VaultKey>;
using fakes::BlockCopies;

const Salt kSalt = testing::counting_salt(0x30);

void on_a_thread_of_its_own(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

// Runs `work` on a thread of its own and calls `meanwhile` once the work is
// done but its thread still lives (held at a gate); false when the work
// never got there.
[[nodiscard]] bool on_a_thread_held_after(const std::function<void()>& work,
                                          const std::function<void()>& meanwhile) {
  fakes::Gate done;
  std::thread worker([&] {
    work();
    done.hold_here();
  });
  const bool held = done.wait_until_held();
  if (held) meanwhile();
  done.release();
  worker.join();
  return held;
}

// A data directory whose vault.json holds `plain_text` sealed under the key
// of `password`, which is derived into `copies.secret()`. The session that
// seals it is dropped before this returns.
struct SealedUnder : testing::Harness {
  SealedUnder(KeyCopies& copies, std::string_view password, std::string_view plain_text) {
    make_data_dir();
    EXPECT_TRUE(derive_key(password, kSalt, testing::kTestParams, copies.secret()).ok());
    SessionKey session(copies.secret(), kSalt, testing::kTestParams, true);
    testing::write_file(vault_file(), testing::sealed_vault_file(plain_text, session));
  }
};

std::string default_vault_text() {
  return std::string(as_text(serialize_vault(testing::generate_vault(2))));
}

TEST(KeyCopies, ADerivationWritesTheKeyOnlyWhereItIsAskedTo) {
  KeyCopies copies;
  ASSERT_TRUE(derive_key("key copies: derivation", kSalt, testing::kTestParams, copies.secret()).ok());
  EXPECT_EQ(copies.count(), 0u) << "the derivation left copies:" << copies.places();

  SessionKey session(kSalt, testing::kTestParams, true);
  on_a_thread_of_its_own([&] {
    ASSERT_TRUE(derive_key("key copies: derivation", kSalt, testing::kTestParams, session.key()).ok());
  });
  EXPECT_EQ(copies.count(), 1u) << "only the session's own copy:" << copies.places();
  SessionKey moved = std::move(session);
  EXPECT_EQ(copies.count(), 1u) << "a move moves no bytes:" << copies.places();
  wipe_session_key(moved);
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

// A derivation with several lanes leaves neither a lane's final block nor
// two blocks that XOR into one, nor the XOR of all of them (each gives the
// key with one BLAKE2b), on any thread: not on the one that derived, while
// it lives or after it ended, nor on threads of the lanes' own, which would
// keep their stacks after they ended. The blocks come from the test's own
// Argon2id (argon2id_final_blocks.h), checked against derive_key by the
// key; a 2-pass cost takes the lanes through the passes that XOR into the
// blocks they overwrite.
TEST(KeyCopies, ADerivationWithSeveralLanesLeavesNoLaneBlockOnAnyThread) {
  struct Case {
    const char* password;
    KdfParams params;
  } cases[] = {
      {"key copies: two lanes", {8192, 2, 2}},
      {"key copies: four lanes", {8192, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const std::uint32_t lanes = c.params.parallelism;
    BlockCopies blocks(lanes + 1);  // each lane's final block, then the XOR of them all
    KeyCopies key;
    {
      std::vector<std::span<std::uint8_t, testing::kArgon2BlockBytes>> finals;
      for (std::uint32_t lane = 0; lane < lanes; ++lane) finals.push_back(blocks.block(lane));
      testing::argon2id_final_blocks(c.password, kSalt, c.params, finals);
      testing::xor_of_blocks(finals, blocks.block(lanes));
      testing::tag_of_blocks_xor(blocks.block(lanes), key.secret());
      wipe_after_crypto();
    }
    const BlockCopies::Found before = blocks.count();
    ASSERT_EQ(before.copies + before.xor_pairs, 0u)
        << "the test's own blocks left copies:" << blocks.places();
    ASSERT_EQ(key.count(), 0u) << key.places();

    auto derived = std::make_unique<VaultKey>();
    BlockCopies::Found while_it_lives;
    std::string where_while_it_lives;
    ASSERT_TRUE(
        on_a_thread_held_after([&] { ASSERT_TRUE(derive_key(c.password, kSalt, c.params, *derived).ok()); },
                               [&] {
                                 while_it_lives = blocks.count();
                                 where_while_it_lives = blocks.places();
                               }));
    ASSERT_TRUE(derived->equals(key.secret())) << "the blocks looked for are not this derivation's";
    const BlockCopies::Found after_it_ended = blocks.count();
    std::cout << "lane blocks and XOR pairs after a derivation with " << lanes
              << " lanes: while its thread lives " << while_it_lives << "; after it ended " << after_it_ended
              << "\n";
    EXPECT_EQ(while_it_lives, BlockCopies::Found{}) << where_while_it_lives;
    EXPECT_EQ(after_it_ended, BlockCopies::Found{}) << blocks.places();
    EXPECT_EQ(key.count(), 1u) << "the derived key alone:" << key.places();
  }
}

// Sealing and opening the vault text: XChaCha20-Poly1305 derives a subkey
// from the key and the nonce's first 16 bytes (HChaCha20), and a one-time
// Poly1305 key from the subkey's first keystream block. Neither, nor the
// key, stays anywhere once the work has answered: while its thread lives,
// nor after it ended.
TEST(KeyCopies, SealingAndOpeningLeaveNoKeySubkeyOrPoly1305Key) {
  KeyCopies key;
  KeyCopies subkey;
  KeyCopies poly1305_key;
  randombytes_buf(key.secret().data(), key.secret().size());
  Nonce nonce;
  randombytes_buf(nonce.data(), nonce.size());
  {
    ASSERT_EQ(crypto_core_hchacha20(subkey.secret().data(), nonce.data(), key.secret().data(), nullptr), 0);
    std::uint8_t inner_nonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    std::copy(nonce.data() + 16, nonce.data() + 24, inner_nonce + 4);
    crypto_stream_chacha20_ietf(poly1305_key.secret().data(), poly1305_key.secret().size(), inner_nonce,
                                subkey.secret().data());
    wipe_after_crypto();
  }
  auto counts = [&] {
    return std::to_string(key.count()) + " keys, " + std::to_string(subkey.count()) + " subkeys, " +
           std::to_string(poly1305_key.count()) + " Poly1305 keys";
  };
  ASSERT_EQ(counts(), "0 keys, 0 subkeys, 0 Poly1305 keys") << "computing them left copies";

  const std::string text(as_text(serialize_vault(testing::generate_vault(20))));
  constexpr std::string_view kAssociatedData = "key copies: associated data";
  std::optional<SealedText> sealed;
  struct Step {
    const char* what;
    std::function<void()> work;
  } steps[] = {
      {"seal",
       [&] {
         fakes::FakeRandom random;
         random.script(std::vector<std::uint8_t>(nonce.data(), nonce.data() + nonce.size()));
         auto result = seal_vault_text(key.secret(), kAssociatedData, secure_bytes_from(text), random);
         ASSERT_TRUE(result.ok());
         sealed.emplace(std::move(result).value());
       }},
      {"open",
       [&] {
         auto opened = open_vault_text(key.secret(), sealed->nonce, kAssociatedData, sealed->sealed);
         ASSERT_TRUE(opened.ok());
         EXPECT_EQ(as_text(opened.value()), text);
       }},
      {"open in place",
       [&] {
         SecureBytes in_place = sealed->sealed;
         auto opened = open_vault_text_in_place(key.secret(), sealed->nonce, kAssociatedData, in_place);
         ASSERT_TRUE(opened.ok());
         EXPECT_EQ(as_text(in_place).substr(0, opened.value()), text);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::string while_it_lives = "the work never answered";
    EXPECT_TRUE(on_a_thread_held_after(step.work, [&] { while_it_lives = counts(); }));
    const std::string after_it_ended = counts();
    std::cout << step.what << ": while its thread lives " << while_it_lives << "; after it ended "
              << after_it_ended << "\n";
    EXPECT_EQ(while_it_lives, "0 keys, 0 subkeys, 0 Poly1305 keys");
    EXPECT_EQ(after_it_ended, "0 keys, 0 subkeys, 0 Poly1305 keys");
    ASSERT_TRUE(sealed.has_value());
  }

  // The subkey looked for is the cipher's: the sealed text opens under it
  // as ChaCha20-Poly1305 (IETF), whose Poly1305 key is the one looked for.
  std::uint8_t inner_nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES] = {};
  std::copy(nonce.data() + 16, nonce.data() + 24, inner_nonce + 4);
  SecureBytes opened(text.size());
  EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(
                opened.data(), nullptr, nullptr, sealed->sealed.data(), sealed->sealed.size(),
                reinterpret_cast<const std::uint8_t*>(kAssociatedData.data()), kAssociatedData.size(),
                inner_nonce, subkey.secret().data()),
            0);
}

// The lane scan sees what it is there for: a pair of adjacent blocks whose
// XOR is the block looked for, four words of it overwritten (as the
// sanitizer's teardown of a thread overwrites a lane's pair), and a copy at
// an odd address, both left on the stack of a thread that has ended, deep
// enough (as a lane's are) for that teardown to leave them be.
[[gnu::noinline, gnu::no_sanitize_address]] void leave_a_pair_and_a_copy_of(
    std::span<const std::uint8_t> block) {
  constexpr std::size_t kBlock = BlockCopies::kBlockBytes;
  alignas(16) std::uint8_t frame[8 * kBlock];
  randombytes_buf(frame, kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) frame[kBlock + i] = frame[i] ^ block[i];
  std::memset(frame + kBlock + kBlock / 2, 0xee, 32);
  std::memcpy(frame + 2 * kBlock + 1, block.data(), kBlock);
  __asm__ __volatile__("" : : "r"(frame) : "memory");
}

TEST(KeyCopies, TheLaneScanFindsAPairAndACopyThatAnEndedThreadLeft) {
  BlockCopies blocks(1);
  randombytes_buf(blocks.block(0).data(), BlockCopies::kBlockBytes);
  const BlockCopies::Found before = blocks.count();
  ASSERT_EQ(before.copies + before.xor_pairs, 0u) << blocks.places();
  on_a_thread_of_its_own([&] { leave_a_pair_and_a_copy_of(blocks.block(0)); });
  const BlockCopies::Found after = blocks.count();
  EXPECT_EQ(after.copies, 1u) << blocks.places();
  EXPECT_EQ(after.xor_pairs, 1u) << blocks.places();
}

TEST(KeyCopies, AnOpenedVaultKeepsTheKeyInItsSessionAloneUntilTheSessionGoes) {
  KeyCopies copies;
  SealedUnder dir(copies, "key copies: opened", default_vault_text());
  ASSERT_EQ(copies.count(), 0u) << "sealing the file left copies:" << copies.places();

  std::optional<OpenedVault> opened;
  on_a_thread_of_its_own([&] {
    auto result = open_vault_with_password(dir.files, dir.data_dir(), "key copies: opened");
    ASSERT_TRUE(result.ok());
    opened.emplace(std::move(result).value());
  });
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(copies.count(), 1u) << copies.places();
  opened.reset();
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

// Openings that fail after the key was derived: the key derived goes with
// the failure, and so does the key the file is sealed under.
TEST(KeyCopies, AFailedOpeningLeavesNoCopyOfTheKeyItDerived) {
  struct Case {
    const char* what;
    const char* typed;  // the password given to the opening (its key is looked for)
    std::string plain_text;
    bool flip_a_ciphertext_byte;
    VaultError expected;
  } cases[] = {
      {"wrong password", "key copies: wrong", default_vault_text(), false, VaultError::AuthFailed},
      {"altered ciphertext", nullptr, default_vault_text(), true, VaultError::AuthFailed},
      {"not a vault inside", nullptr, "this is not JSON", false, VaultError::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file_password = std::string("key copies: sealed, ") + c.what;
    KeyCopies sealed_with;
    SealedUnder dir(sealed_with, file_password, c.plain_text);
    if (c.flip_a_ciphertext_byte) {
      std::string file = testing::read_file(dir.vault_file());
      const std::size_t at = file.find("\"ciphertext\":\"") + 14;
      file[at] = file[at] == 'A' ? 'B' : 'A';
      testing::write_file(dir.vault_file(), file);
    }
    const std::string typed = c.typed != nullptr ? c.typed : file_password;
    // A scanner of its own only for a key of its own: two scanners holding
    // the same key would find each other's.
    std::optional<KeyCopies> typed_key;
    if (c.typed != nullptr) {
      typed_key.emplace();
      ASSERT_TRUE(derive_key(typed, kSalt, testing::kTestParams, typed_key->secret()).ok());
    }

    on_a_thread_of_its_own([&] {
      auto opened = open_vault_with_password(dir.files, dir.data_dir(), typed);
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.expected);
    });
    EXPECT_EQ(sealed_with.count(), 0u) << sealed_with.places();
    if (typed_key) {
      EXPECT_EQ(typed_key->count(), 0u) << typed_key->places();
    }
  }
}

// Work that throws once the key is in its session: the session dies in the
// unwinding and takes the key with it.
TEST(KeyCopies, WorkThatThrowsAfterTheDerivationLeavesNoCopy) {
  KeyCopies copies;
  SealedUnder dir(copies, "key copies: thrown", default_vault_text());
  on_a_thread_of_its_own([&] {
    try {
      auto opened = open_vault_with_password(dir.files, dir.data_dir(), "key copies: thrown");
      ASSERT_TRUE(opened.ok());
      throw std::runtime_error("the work after the opening failed");
    } catch (const std::runtime_error&) {
    }
  });
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

// The save's road: sealing and the reading of the stored file for the
// history upkeep use the session's key and leave no copy of their own.
TEST(KeyCopies, AWriteLeavesOnlyTheSessionsCopy) {
  KeyCopies copies;
  SealedUnder dir(copies, "key copies: write", default_vault_text());
  SessionKey session(copies.secret(), kSalt, testing::kTestParams, true);
  on_a_thread_of_its_own([&] {
    ASSERT_TRUE(write_vault(dir.env, dir.data_dir(), session, testing::generate_vault(3)).ok());
  });
  EXPECT_EQ(copies.count(), 1u) << copies.places();
  wipe_session_key(session);
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

}  // namespace
}  // namespace quillory::vault
