// No copy of a vault key outlives the work that made it: a derivation, an
// opening that succeeds (the session's block is then the one copy), fails or
// throws. The work runs on a thread of its own, as a command runs on a
// worker, so whatever it leaves on its stack stays there to be found (glibc
// keeps the stacks of ended threads for reuse); the scan reads all of this
// process's private memory. Each case has a password of its own, so no other
// test in this program has ever made the key it looks for.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/memory_copies.h"
#include "vault/key_derivation.h"
#include "vault/open_vault.h"
#include "vault/sealing.h"
#include "vault/vault_file_fixture.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::vault {
namespace {

using KeyCopies = fakes::MemoryCopies<VaultKey>;

const Salt kSalt = testing::counting_salt(0x30);

void on_a_thread_of_its_own(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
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
    if (typed_key) EXPECT_EQ(typed_key->count(), 0u) << typed_key->places();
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
