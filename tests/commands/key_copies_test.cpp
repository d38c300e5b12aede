// No vault key outlives the command that made it. Each case overtakes an
// unlock, a creation, a fingerprint unlock, enabling it or a master-password
// change with a lock between its key derivation (or key read) and its
// install, lets it answer, then counts the copies of the key left anywhere in
// this process's private memory: worker stacks, the heap, AddressSanitizer's
// fake stacks. The test holds the key only on the scanner's own page,
// derived there, and each case has a password of its own so that no other
// test of this program has made its key.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_world.h"
#include "commands/master_password.h"
#include "fakes/memory_copies.h"
#include "fakes/poll.h"

namespace quillory::commands {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using KeyCopies = fakes::MemoryCopies<VaultKey>;
using Op = fakes::FakeKeychain::Op;
using Outcome = fakes::ScriptedBiometrics::Outcome;
using fakes::FsOp;

Salt file_salt() {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x10 + i);
  return salt;
}

// The key CommandWorld::write_vault_file seals under, derived on the scanner's page.
void derive_file_key(std::string_view password, KeyCopies& copies,
                     const vault::KdfParams& params = kTestParams) {
  ASSERT_TRUE(vault::derive_key(password, file_salt(), params, copies.secret()).ok());
}

// Runs `action` once, at the first keychain call, on the caller's thread.
void on_first_keychain_call(CommandWorld& w, std::function<void()> action) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  w.keychain.set_hook([done, action = std::move(action)](Op, const platform::KeychainQuery&) {
    if (!done->exchange(true)) action();
  });
}

void lock_now(CommandWorld& w) {
  EXPECT_EQ(w.call("lock"), value_envelope(nullptr));
}

const json kLocked = error_envelope("locked", "vault is locked");

TEST(KeyCopies, AnUnlockThatALockOvertakesAfterItsDerivationLeavesNone) {
  CommandWorld world;
  KeyCopies copies;
  constexpr std::string_view kOwnPassword = "key copies: overtaken unlock";
  world.write_sample_vault(3, kOwnPassword);
  derive_file_key(kOwnPassword, copies);
  ASSERT_EQ(copies.count(), 0u) << "writing the file left copies:" << copies.places();

  // The first keychain call records the password unlock: after the
  // derivation and the decryption, before the install.
  on_first_keychain_call(world, [&world] { lock_app_state(world.state); });
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kOwnPassword}}), kLocked);
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

TEST(KeyCopies, FiveUnlocksAtOnceOvertakenLeaveNoneOnceLocked) {
  CommandWorld world;
  KeyCopies copies;
  constexpr std::string_view kOwnPassword = "key copies: five unlocks";
  world.write_sample_vault(3, kOwnPassword);
  derive_file_key(kOwnPassword, copies);

  on_first_keychain_call(world, [&world] { lock_app_state(world.state); });
  std::vector<PendingReply> replies;
  for (int i = 0; i < 5; ++i) replies.push_back(world.start("unlock", {{"masterPassword", kOwnPassword}}));
  std::size_t locked = 0;
  for (PendingReply& reply : replies) locked += reply.get() == kLocked ? 1u : 0u;
  EXPECT_GE(locked, 1u) << "the lock came while the first of them was at work";
  // One that began after the lock may have installed its session; the lock
  // below ends it as a lock ends every session.
  lock_now(world);
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

TEST(KeyCopies, AnUnlockThatThrowsAfterItsDerivationLeavesNone) {
  CommandWorld world;
  KeyCopies copies;
  constexpr std::string_view kOwnPassword = "key copies: unlock that throws";
  world.write_sample_vault(3, kOwnPassword);
  derive_file_key(kOwnPassword, copies);

  on_first_keychain_call(world, [] { throw std::runtime_error("the keychain broke"); });
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kOwnPassword}})["ok"], false);
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(copies.count(), 0u) << copies.places();
}

TEST(KeyCopies, FailedUnlocksLeaveNoCopyOfTheKeyTheyDerived) {
  struct Case {
    const char* what;
    std::function<void(CommandWorld&)> damage;
    const char* typed;
    json expected;
  } cases[] = {
      {"wrong password", [](CommandWorld&) {}, "key copies: not the password",
       error_envelope("authFailed", "could not unlock the vault")},
      {"altered ciphertext",
       [](CommandWorld& w) {
         std::string file = read_file(w.vault_file());
         const std::size_t at = file.find("\"ciphertext\":\"") + 14;
         file[at] = file[at] == 'A' ? 'B' : 'A';
         write_file(w.vault_file(), file);
       },
       "key copies: the password", error_envelope("authFailed", "could not unlock the vault")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandWorld world;
    world.write_sample_vault(3, "key copies: the password");
    c.damage(world);
    KeyCopies typed;
    derive_file_key(c.typed, typed);
    const json reply = world.call("unlock", {{"masterPassword", c.typed}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply, c.expected);
    EXPECT_EQ(typed.count(), 0u) << typed.places();
  }
}

// The two UUIDs of the default vault, then the salt: the creation's draws.
constexpr std::uint8_t kCreationSaltFirstByte = 0x61;
void script_creation_randomness(CommandWorld& w) {
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t b = 0x21; b < 0x41; ++b) bytes.push_back(b);
  for (std::uint8_t b = kCreationSaltFirstByte; b < kCreationSaltFirstByte + 16; ++b) bytes.push_back(b);
  w.random.script(bytes);
}

void derive_creation_key(std::string_view password, KeyCopies& copies) {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(kCreationSaltFirstByte + i);
  ASSERT_TRUE(vault::derive_key(password, salt, vault::kNewVaultParams, copies.secret()).ok());
}

TEST(KeyCopies, ACreationThatALockOvertakesLeavesNone) {
  struct Moment {
    const char* what;
    std::function<void(CommandWorld&)> lock_then;
  } moments[] = {
      // The data directory's lock is taken after the derivation, right before the write.
      {"before its write",
       [](CommandWorld& w) {
         w.files.before_call(FsOp::TryLockExclusive, w.files.calls(FsOp::TryLockExclusive) + 1,
                             [&w] { lock_app_state(w.state); });
       }},
      {"after its write", [](CommandWorld& w) { on_first_keychain_call(w, [&w] { lock_app_state(w.state); }); }},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    CommandWorld world;
    KeyCopies copies;
    const std::string password = std::string("key copies: creation ") + m.what;
    derive_creation_key(password, copies);
    script_creation_randomness(world);
    m.lock_then(world);
    EXPECT_EQ(world.call("create_vault", {{"masterPassword", password}}), kLocked);
    EXPECT_FALSE(world.unlocked());
    EXPECT_EQ(copies.count(), 0u) << copies.places();
  }
}

TEST(KeyCopies, AMasterPasswordChangeThatALockOvertakesLeavesNeitherKey) {
  CommandWorld world;
  KeyCopies old_key;
  KeyCopies new_key;
  constexpr std::string_view kOld = "key copies: the old password";
  constexpr std::string_view kNew = "key copies: the new password";
  world.write_sample_vault(3, kOld);
  derive_file_key(kOld, old_key);
  std::vector<std::uint8_t> new_salt(16);
  for (std::size_t i = 0; i < new_salt.size(); ++i) new_salt[i] = static_cast<std::uint8_t>(0x71 + i);
  {
    Salt salt;
    std::copy(new_salt.begin(), new_salt.end(), salt.data());
    ASSERT_TRUE(vault::derive_key(kNew, salt, strengthened_params(kTestParams), new_key.secret()).ok());
  }
  ASSERT_EQ(world.call("unlock", {{"masterPassword", kOld}})["ok"], true);
  world.random.script(new_salt);

  // Three files are looked at in turn once opened: the data directory's
  // lock file, vault.json to prove the old password, and vault.json again,
  // under the same hold, for the sealing's history upkeep: after both
  // derivations, before the disk changes.
  world.files.before_call(FsOp::Fstat, world.files.calls(FsOp::Fstat) + 3,
                          [&world] { lock_app_state(world.state); });
  const unsigned draws_before = world.random.calls();
  EXPECT_EQ(world.call("change_master_password", {{"oldPassword", kOld}, {"newPassword", kNew}}), kLocked);
  EXPECT_GE(world.random.calls(), draws_before + 1) << "the new salt was drawn and the new key derived";
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(old_key.count(), 0u) << "old key:" << old_key.places();
  EXPECT_EQ(new_key.count(), 0u) << "new key:" << new_key.places();
}

// Fingerprint unlock: the keychain's own item is the one copy that may
// stay (in the real program it lives in the keyring's process); removing it
// leaves none.
struct FingerprintWorld {
  CommandWorld world;
  KeyCopies copies;

  explicit FingerprintWorld(std::string_view password) {
    world.wall_clock.set(1'718'000'000);
    world.boot_time.set(1'718'000'000 - 86'400);
    world.write_sample_vault(3, password);
    derive_file_key(password, copies);
    EXPECT_EQ(world.call("unlock", {{"masterPassword", password}})["ok"], true);
  }
  void expect_only_the_keychains_copy() {
    EXPECT_EQ(copies.count(), 1u) << "the keychain's item alone:" << copies.places();
    EXPECT_EQ(world.call("disable_biometrics"), value_envelope(nullptr));
    EXPECT_EQ(copies.count(), 0u) << copies.places();
  }
};

TEST(KeyCopies, AFingerprintUnlockThatALockOvertakesLeavesOnlyTheKeychainsCopy) {
  struct Moment {
    const char* what;
    std::function<PendingReply(CommandWorld&)> start;
  } moments[] = {
      {"during its prompt",
       [](CommandWorld& w) {
         const std::size_t prompts = w.biometrics.prompts();
         w.biometrics.script(Outcome::match().after(60s));
         PendingReply reply = w.start("unlock_with_biometrics");
         EXPECT_TRUE(fakes::poll_until([&] { return w.biometrics.prompts() > prompts; })) << "no prompt";
         lock_app_state(w.state);
         w.awake_clock.advance(60s);
         return reply;
       }},
      // The key has been read; the vault file is read next.
      {"after its key read",
       [](CommandWorld& w) {
         w.files.before_call(FsOp::Read, w.files.calls(FsOp::Read) + 1, [&w] { lock_app_state(w.state); });
         return w.start("unlock_with_biometrics");
       }},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    FingerprintWorld f(std::string("key copies: fingerprint ") + m.what);
    ASSERT_EQ(f.world.call("enable_biometrics")["ok"], true);
    lock_now(f.world);
    EXPECT_EQ(m.start(f.world).get(), kLocked);
    EXPECT_FALSE(f.world.unlocked());
    f.expect_only_the_keychains_copy();
  }
}

TEST(KeyCopies, EnablingFingerprintUnlockThatALockOvertakesLeavesOnlyTheKeychainsCopy) {
  FingerprintWorld f("key copies: enabling");
  // The key is copied from the session after the prompt; the keychain is
  // first called to store it.
  on_first_keychain_call(f.world, [&f] { lock_app_state(f.world.state); });
  EXPECT_EQ(f.world.call("enable_biometrics")["ok"], true) << "the store was under way";
  EXPECT_FALSE(f.world.unlocked());
  f.expect_only_the_keychains_copy();
}

}  // namespace
}  // namespace quillory::commands
