/*
 * Tests write_vault, the save path. It seals a vault under the session key into vault.json, takes
 * one backup of an existing file per session, and carries old passwords into password histories by
 * comparing with the stored vault. It also validates the result, refuses stored files or
 * directories it cannot trust to read, and leaves a vault that opens whichever file-system call
 * fails. Harness supplies a fake environment with a settable clock, scripted or failing
 * randomness, and file calls that can be made to fail. open_with_key reads the result back the way
 * the key path opens a vault, so each test can inspect what was really stored.
 */
#include "vault/write_vault.h"

#include <gtest/gtest.h>

#include <string>

#include "vault/backups.h"
#include "vault/open_vault.h"
#include "vault/storage_test_support.h"
#include "vault/vault_file_fixture.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::Harness;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// The harness clock: 2024-06-10T06:13:20Z.
constexpr const char* kNowText = "2024-06-10T06:13:20Z";

// Parses plain vault JSON text, not a sealed file; used for fixtures.
Vault read_text_file(const fs::path& path) {
  return read_vault_text(read_file(path)).value();
}

// Opens vault.json with the session's key, as the key road does.
Result<Vault, VaultError> open_with_key(Harness& h, const SessionKey& session) {
  // Each step's error is passed through unchanged, so a test sees which stage refused the file.
  auto bytes = read_vault_file(h.real, h.data_dir());
  if (!bytes.ok()) return err(bytes.error());
  auto header = parse_vault_header(*bytes);
  if (!header.ok()) return err(header.error());
  return decrypt_vault(session.key(), *header);
}

// No backups directory counts as zero backups; otherwise every directory entry is counted,
// whatever its name.
std::size_t backup_count(const Harness& h) {
  if (!fs::exists(h.backups_dir())) return 0;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(h.backups_dir())) ++n;
  return n;
}

// at(0) throws on an empty vault instead of reading past the end.
Entry& only_entry(Vault& v) {
  return v.entries.at(0);
}

// A small valid vault with one entry, written under `session`.
struct WriteHarness : Harness {
  // Every test's harness gets the same key and the same generated vault, so stored files are
  // repeatable.
  SessionKey session = testing::test_session(testing::counting_key(7));
  Vault vault = testing::generate_vault(3, 99);

  // The data directory has to exist before store or write_vault puts vault.json in it.
  WriteHarness() { make_data_dir(); }
  // Puts `v` on disk under the session's key, bypassing write_vault.
  void store(const Vault& v) {
    // Sealing under the same session is what lets write_vault decrypt the stored file and run its
    // password-history upkeep against it.
    write_file(vault_file(), testing::sealed_vault_file(as_text(serialize_vault(v)), session));
  }
};

// The key is derived from the fixture password and salt, and the 24 nonce bytes are scripted, so
// the sealed output is fixed and must equal the fixture file byte for byte.
TEST(WriteVault, WritesTheKnownAnswerFile) {
  Harness h;
  SessionKey session(testing::counting_salt(0x10), testing::kTestParams, true);
  ASSERT_TRUE(
      derive_key(testing::kFixturePassword, session.salt(), testing::kTestParams, session.key()).ok());
  // The nonce bytes run 0x40, 0x41, … up to 0x57.
  std::vector<std::uint8_t> nonce(24);
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0x40 + i);
  h.random.script(nonce);

  auto written = write_vault(h.env, h.data_dir(), session,
                             read_text_file(testing::fixture_path("good_default_vault.text.json")));
  ASSERT_TRUE(written.ok()) << vault_error_debug(written.error());
  // The bool reports a backup warning; with no earlier file there is nothing to back up and
  // nothing to warn about.
  EXPECT_FALSE(*written);
  EXPECT_EQ(read_file(h.vault_file()), read_file(testing::fixture_path("good_default_vault.json")));
  // No file before: no backup, and the session still owes one.
  EXPECT_EQ(backup_count(h), 0u);
  EXPECT_TRUE(session.backupPending);
}

// write_vault works on its own copy: the caller's vault keeps schemaVersion 1 while the stored one
// carries 2.
TEST(WriteVault, RoundTripsAGeneratedVaultAndLeavesTheCallersCopyAlone) {
  WriteHarness h;
  h.vault.schemaVersion = 1;
  const Vault sent = h.vault;
  ASSERT_TRUE(write_vault(h.env, h.data_dir(), h.session, h.vault).ok());
  EXPECT_EQ(h.vault, sent);
  auto stored = open_with_key(h, h.session);
  ASSERT_TRUE(stored.ok());
  Vault expected = sent;
  expected.schemaVersion = 2;
  EXPECT_EQ(*stored, expected);
}

// The first overwrite copies the previous file into backups and clears backupPending. The backup's
// name carries the clock's milliseconds. A second save 5 ms later adds no backup.
TEST(WriteVault, TakesOneBackupPerSessionBeforeTheFirstOverwrite) {
  WriteHarness h;
  h.store(h.vault);
  const std::string before = read_file(h.vault_file());

  ASSERT_FALSE(write_vault(h.env, h.data_dir(), h.session, h.vault).value());
  EXPECT_FALSE(h.session.backupPending);
  ASSERT_EQ(backup_count(h), 1u);
  EXPECT_EQ(read_file(h.backups_dir() / "vault-1718000000123-00.json"), before);

  h.clock.advance_ms(5);
  ASSERT_FALSE(write_vault(h.env, h.data_dir(), h.session, h.vault).value());
  EXPECT_EQ(backup_count(h), 1u);
}

// A failing first CopyFile does not fail the save: it returns true as a warning and keeps
// backupPending. The next save, 1 ms later, takes the backup, and the name moves from …123 to
// …124.
TEST(WriteVault, AFailedBackupWarnsAndIsTriedAgainOnTheNextSave) {
  WriteHarness h;
  h.store(h.vault);
  h.files.fail_call(FsOp::CopyFile, 1);
  auto first = write_vault(h.env, h.data_dir(), h.session, h.vault);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  EXPECT_TRUE(h.session.backupPending);

  h.clock.advance_ms(1);
  auto second = write_vault(h.env, h.data_dir(), h.session, h.vault);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_FALSE(h.session.backupPending);
  EXPECT_TRUE(fs::exists(h.backups_dir() / "vault-1718000000124-00.json"));
}

// Backups are taken only while the session still owes one.
TEST(WriteVault, ASessionWithoutAPendingBackupTakesNone) {
  WriteHarness h;
  h.store(h.vault);
  h.session.backupPending = false;
  ASSERT_TRUE(write_vault(h.env, h.data_dir(), h.session, h.vault).ok());
  EXPECT_EQ(backup_count(h), 0u);
}

// With every rename failing, the new file never replaces vault.json, and the session still owes
// its backup.
TEST(WriteVault, AFailedWriteKeepsThePendingBackupAndThePreviousFile) {
  WriteHarness h;
  h.store(h.vault);
  const std::string before = read_file(h.vault_file());
  h.files.fail_always(FsOp::Rename);
  EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, h.vault).error(), VaultError::Io);
  EXPECT_TRUE(h.session.backupPending);
  EXPECT_EQ(read_file(h.vault_file()), before);
}

// The history item keeps the stored changedAt of the old password. The new password's
// passwordChangedAt, cleared by the caller, is set to the harness's now.
TEST(WriteVault, KeepsPasswordHistoriesAgainstTheStoredVault) {
  WriteHarness h;
  Entry& stored = only_entry(h.vault);
  stored.password = "old password";
  stored.passwordChangedAt = Text("2023-01-02T03:04:05Z");
  stored.passwordHistory.clear();
  h.store(h.vault);

  Vault next = h.vault;
  only_entry(next).password = "new password";
  only_entry(next).passwordChangedAt.reset();
  ASSERT_TRUE(write_vault(h.env, h.data_dir(), h.session, next).ok());
  auto written = open_with_key(h, h.session);
  ASSERT_TRUE(written.ok());
  const Entry& entry = only_entry(*written);
  ASSERT_EQ(entry.passwordHistory.size(), 1u);
  EXPECT_EQ(entry.passwordHistory[0].password.view(), "old password");
  EXPECT_EQ(entry.passwordHistory[0].changedAt.view(), "2023-01-02T03:04:05Z");
  EXPECT_EQ(entry.passwordChangedAt, Text(kNowText));
}

// For each case, the edited entry is run against the stored vault. The test checks the resulting
// history in order and the passwordChangedAt that results. When changed_at is nullopt,
// passwordChangedAt must be left as the edit set it.
TEST(UpdatePasswordHistories, FollowsTheStoredEntryByItsId) {
  const Vault base = [] {
    Vault v = testing::generate_vault(1, 5);
    only_entry(v).passwordHistory.clear();
    return v;
  }();
  // changed as nullopt stores the entry with no passwordChangedAt at all.
  auto stored_with = [&](const char* password, std::optional<const char*> changed, const char* created) {
    Vault v = base;
    only_entry(v).password = password;
    only_entry(v).passwordChangedAt = changed ? std::optional<Text>(Text(*changed)) : std::nullopt;
    only_entry(v).createdAt = created;
    only_entry(v).passwordHistory.clear();
    return v;
  };
  struct Case {
    const char* what;
    Vault stored;
    void (*edit)(Entry&);
    std::vector<std::pair<std::string, std::string>> history;  // password, changedAt
    std::optional<std::string> changed_at;
  };
  const std::vector<Case> cases = {
      {"unchanged password",
       stored_with("same", "2023-01-01T00:00:00Z", "c"),
       [](Entry& e) {
         e.password = "same";
         e.passwordChangedAt.reset();
       },
       {},
       std::nullopt},
      {"changed: the stored time goes with the old password",
       stored_with("old", "2023-01-01T00:00:00Z", "c"),
       [](Entry& e) {
         e.password = "new";
         e.passwordChangedAt = Text("2024-01-01T00:00:00.5Z");
       },
       {{"old", "2023-01-01T00:00:00Z"}},
       "2024-01-01T00:00:00.5Z"},
      {"changed without a valid stored time: createdAt, as it is",
       stored_with("old", "yesterday", "created"),
       [](Entry& e) {
         e.password = "new";
         e.passwordChangedAt = Text("not a time");
       },
       {{"old", "created"}},
       kNowText},
      {"the page already recorded the old password",
       stored_with("old", "2023-01-01T00:00:00Z", "c"),
       [](Entry& e) {
         e.password = "new";
         e.passwordChangedAt = Text("2024-01-01T00:00:00Z");
         e.passwordHistory = {{"old", "2024-01-01T00:00:00Z"}};
       },
       {{"old", "2024-01-01T00:00:00Z"}},
       "2024-01-01T00:00:00Z"},
      {"an eleventh item drops the oldest",
       stored_with("old", std::nullopt, "2022-02-02T00:00:00Z"),
       [](Entry& e) {
         e.password = "new";
         e.passwordHistory.clear();
         for (int i = 0; i < 10; ++i) e.passwordHistory.push_back({Text(std::to_string(i)), Text("t")});
       },
       {{"old", "2022-02-02T00:00:00Z"},
        {"0", "t"},
        {"1", "t"},
        {"2", "t"},
        {"3", "t"},
        {"4", "t"},
        {"5", "t"},
        {"6", "t"},
        {"7", "t"},
        {"8", "t"}},
       kNowText},
  };
  for (const Case& c : cases) {
    Vault next = base;
    c.edit(only_entry(next));
    // Taken after the edit, so cases without changed_at can check that passwordChangedAt was not
    // touched.
    const Entry before = only_entry(next);
    update_password_histories(next, c.stored, kNowText);
    const Entry& entry = only_entry(next);
    std::vector<std::pair<std::string, std::string>> history;
    for (const auto& item : entry.passwordHistory)
      history.emplace_back(item.password.view(), item.changedAt.view());
    EXPECT_EQ(history, c.history) << c.what;
    // The cases show which time a change keeps. A valid page time, even with fractional seconds,
    // is kept. An invalid one ("not a time") or an absent one is replaced by now. The old
    // password's item takes the stored time, or the stored createdAt as it is when that time is
    // missing or invalid.
    if (c.changed_at) {
      EXPECT_EQ(entry.passwordChangedAt, Text(*c.changed_at)) << c.what;
    } else {
      EXPECT_EQ(entry.passwordChangedAt, before.passwordChangedAt) << c.what;
    }
  }

  // A new entry (no stored entry with its id) is left as it is.
  Vault next = base;
  // This id matches no stored entry, so the entry counts as new and must come through unchanged.
  only_entry(next).id = "00000000-0000-4000-8000-000000000000";
  only_entry(next).password = "changed";
  const Vault unchanged = next;
  update_password_histories(next, stored_with("old", std::nullopt, "c"), kNowText);
  EXPECT_EQ(next, unchanged);
}

// Validation runs after the upkeep, so an item dated with the invalid createdAt is refused. Eleven
// items are also refused when the password is unchanged, since no trimming happens then. Neither
// refusal takes a backup.
TEST(WriteVault, RefusesAVaultThatFailsValidationAfterTheUpkeep) {
  WriteHarness h;
  Entry& stored = only_entry(h.vault);
  stored.passwordChangedAt.reset();
  stored.createdAt = "not a time";
  stored.password = "old";
  h.store(h.vault);

  Vault next = h.vault;
  only_entry(next).password = "new";
  // The new history item's time would be the stored, invalid createdAt.
  EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, next).error(), VaultError::InvalidData);

  Vault eleven = h.vault;
  only_entry(eleven).passwordHistory.assign(11, {Text("p"), Text("2024-01-01T00:00:00Z")});
  EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, eleven).error(), VaultError::InvalidData);
  EXPECT_EQ(backup_count(h), 0u);
}

// The stored file is sealed under another key, so it cannot be decrypted and no history is added.
// The save still succeeds and reseals under the session's key.
TEST(WriteVault, SkipsTheUpkeepOverAFileSealedUnderAnotherKey) {
  WriteHarness h;
  SessionKey other = testing::test_session(testing::counting_key(99));
  write_file(h.vault_file(), testing::sealed_vault_file(as_text(serialize_vault(h.vault)), other));
  Vault next = h.vault;
  only_entry(next).password = "changed";
  ASSERT_TRUE(write_vault(h.env, h.data_dir(), h.session, next).ok());
  auto written = open_with_key(h, h.session);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(only_entry(*written).passwordHistory, only_entry(next).passwordHistory);
}

// For each kind of unreadable stored file, write_vault returns the matching error, keeps the
// file's bytes and takes no backup.
TEST(WriteVault, NeverOverwritesAStoredFileItCannotRead) {
  struct Case {
    const char* what;
    void (*plant)(WriteHarness& h);
    VaultError expected;
  } cases[] = {
      {"a damaged file", [](WriteHarness& h) { write_file(h.vault_file(), "{\"version\":1"); },
       VaultError::Damaged},
      {"an unreadable file",
       [](WriteHarness& h) {
         h.store(h.vault);
         h.files.fail_call(FsOp::Read, 1);
       },
       VaultError::Io},
      {"a link", [](WriteHarness& h) { fs::create_symlink("/nonexistent", h.vault_file()); },
       VaultError::Damaged},
      {"a cost out of range",
       [](WriteHarness& h) {
         h.store(h.vault);
         std::string file = read_file(h.vault_file());
         // Replaces the 14 characters of `"iterations":1` so the stored cost parameter is outside
         // the accepted range.
         file.replace(file.find("\"iterations\":1"), 14, "\"iterations\":99");
         write_file(h.vault_file(), file);
       },
       VaultError::ParamsRejected},
  };
  for (const Case& c : cases) {
    WriteHarness h;
    c.plant(h);
    // A link left in place of vault.json has no contents to compare, so its byte check is skipped.
    const std::string before = fs::is_symlink(h.vault_file()) ? "" : read_file(h.vault_file());
    EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, h.vault).error(), c.expected) << c.what;
    if (!before.empty()) {
      EXPECT_EQ(read_file(h.vault_file()), before) << c.what;
    }
    EXPECT_EQ(backup_count(h), 0u) << c.what;
  }
}

// Refusal comes before any write: the directory the link points to stays empty.
TEST(WriteVault, RefusesASymlinkedDataDirectory) {
  Harness h;
  fs::create_directories(h.root.path() / "real");
  fs::create_directory_symlink(h.root.path() / "real", h.data_dir());
  SessionKey session = testing::test_session(testing::counting_key(7));
  EXPECT_EQ(write_vault(h.env, h.data_dir(), session, testing::generate_vault(1)).error(),
            VaultError::DataDirLinked);
  EXPECT_TRUE(fs::is_empty(h.root.path() / "real"));
}

// Failing randomness stops the save before the backup or the file write.
TEST(WriteVault, ReportsRandomnessWithoutTouchingTheFile) {
  WriteHarness h;
  h.store(h.vault);
  const std::string before = read_file(h.vault_file());
  h.random.fail_always();
  EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, h.vault).error(), VaultError::Randomness);
  EXPECT_EQ(read_file(h.vault_file()), before);
  EXPECT_EQ(backup_count(h), 0u);
}

TEST(WriteVault, RefusesAFileOverThirtyTwoMebibytesBeforeAnyBackup) {
  WriteHarness h;
  h.store(h.vault);
  Vault big = h.vault;
  // 25,170,000 bytes of notes seal to a base64 text above 33,554,432 bytes.
  only_entry(big).notes = Text(std::string(25'170'000, 'n'));
  // The size refusal also comes before the backup.
  EXPECT_EQ(write_vault(h.env, h.data_dir(), h.session, big).error(), VaultError::InvalidData);
  EXPECT_EQ(backup_count(h), 0u);
}

// Fails each file-system call of a save in turn: vault.json is always the
// previous file or the whole new one, and it opens.
TEST(WriteVault, AFailureAtAnyCallLeavesAVaultThatOpens) {
  // The first run counts the file calls of a successful save. Each later run fails exactly one of
  // them, from the first to the last.
  const Vault old_vault = testing::generate_vault(4, 1);
  Vault new_vault = old_vault;
  only_entry(new_vault).password = "a brand new password";
  unsigned total_calls = 0;
  {
    WriteHarness h;
    h.store(old_vault);
    ASSERT_TRUE(write_vault(h.env, h.data_dir(), h.session, new_vault).ok());
    total_calls = h.files.total_calls();
  }
  // Ensures the save makes enough calls for the failure sweep to mean something.
  ASSERT_GE(total_calls, 30u);
  for (unsigned failing = 1; failing <= total_calls; ++failing) {
    WriteHarness h;
    h.store(old_vault);
    const std::string before = read_file(h.vault_file());
    h.files.fail_any_call(failing);
    const bool ok = write_vault(h.env, h.data_dir(), h.session, new_vault).ok();
    auto now = open_with_key(h, h.session);
    ASSERT_TRUE(now.ok()) << "call " << failing;
    // Old means byte-identical to the stored file, and new means the changed password opened.
    // Either one passes, but a save that reported ok must have left the new vault.
    const bool is_old = read_file(h.vault_file()) == before;
    const bool is_new = only_entry(*now).password.view() == "a brand new password";
    EXPECT_TRUE(is_old || is_new) << "call " << failing;
    if (ok) {
      EXPECT_TRUE(is_new) << "call " << failing;
    }
  }
}

// Each case adds 999,999,999 ns and still expects the whole second, so fractions never round up.
// -1 also comes out as the epoch. The cases cover leap days in 2000 and 2024 and the last second
// of year 9999.
TEST(UtcTimestampText, WritesWholeSecondsInUtc) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},
      {1718000000, kNowText},
      {1709164800, "2024-02-29T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {1719734709, "2024-06-30T08:05:09Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_timestamp_text({c.seconds, 999'999'999}), c.text) << c.seconds;
}

}  // namespace
}  // namespace quillory::vault
