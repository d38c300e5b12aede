/*
 * Checks that new_uuid_v4 turns sixteen random bytes into version 4 text, and that default_vault
 * builds a valid two-category vault with default settings from the same source. Every test draws
 * from a fakes::FakeRandom that counts upward, so identifiers are predictable and successive calls
 * differ.
 */
#include "vault/default_vault.h"

#include <gtest/gtest.h>

#include "fakes/fake_random.h"
#include "vault/validate.h"
#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

TEST(NewUuidV4, SetsVersionAndVariantBitsInLowerCaseHyphenatedText) {
  fakes::FakeRandom random;  // hands out 0x00, 0x01, ...
  // Byte 6 gets a 4 in its high nibble (0x06 becomes 0x46), byte 8 gets 10 as its top two bits
  // (0x08 becomes 0x88), and the other bytes pass through unchanged.
  EXPECT_EQ(new_uuid_v4(random), OptionalText("00010203-0405-4607-8809-0a0b0c0d0e0f"));
  random.script(std::vector<std::uint8_t>(16, 0xFF));
  // All-ones input shows the masking: byte 6 becomes 0x4f and byte 8 becomes 0xbf.
  EXPECT_EQ(new_uuid_v4(random), OptionalText("ffffffff-ffff-4fff-bfff-ffffffffffff"));
  random.fail_always();
  // A failing source gives no identifier at all rather than partial text.
  EXPECT_EQ(new_uuid_v4(random), std::nullopt);
}

TEST(DefaultVault, IsWrittenWithTwoCategoriesAndDefaultSettings) {
  fakes::FakeRandom random;
  const Vault vault = default_vault(random);
  // The first identifier takes bytes 0x00 to 0x0f and the second continues at 0x10, so the
  // categories come from successive draws.
  EXPECT_EQ(as_text(serialize_vault(vault)),
            R"({"schemaVersion":2,"categories":[{"id":"00010203-0405-4607-8809-0a0b0c0d0e0f","name":"Home",)"
            R"("sortOrder":0},{"id":"10111213-1415-4617-9819-1a1b1c1d1e1f","name":"Work","sortOrder":1}],)"
            R"("projects":[],"entries":[],"settings":{"autoLockMinutes":5,"clipboardClearSeconds":30,)"
            R"("theme":"system","revealSeconds":15,"backupsToKeep":5,"generator":{"length":20,"lower":true,)"
            R"("upper":true,"digits":true,"symbols":true,"excludeAmbiguous":false},"showMascot":true,)"
            R"("fontSize":"md","biometricReauthDays":14,"askToEnableTouchId":true}})");
  EXPECT_TRUE(validate_vault(vault).ok());
}

TEST(DefaultVault, TwoCallsGiveDifferentIdentifiers) {
  fakes::FakeRandom random;
  const Vault first = default_vault(random);
  const Vault second = default_vault(random);
  // The fake keeps counting across calls, so the second vault's identifiers start where the first
  // vault's ended.
  EXPECT_NE(first.categories[0].id, second.categories[0].id);
  EXPECT_NE(first.categories[1].id, second.categories[1].id);
  EXPECT_EQ(second.categories[0].name.view(), "Home");
  EXPECT_EQ(second.categories[1].sortOrder, 1);
}

TEST(DefaultVaultDeathTest, StopsWithAMessageWhenRandomnessFails) {
  // default_vault returns a plain Vault, so a randomness failure for an identifier ends the
  // process with this message.
  EXPECT_DEATH(
      {
        fakes::FakeRandom random;
        random.fail_on_call(2);  // the second identifier
        (void)default_vault(random);
      },
      "cannot create the default vault: randomness failed");
}

}  // namespace
}  // namespace quillory::vault
