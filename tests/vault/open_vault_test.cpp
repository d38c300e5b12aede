/*
 * Tests the opening of a sealed vault file: open_vault_with_password against a known-answer
 * fixture and its failures, the permission tightening it does, the decryption and schema-1
 * migration of the vault text, and the wiping of a session key. OpenHarness gives each case a
 * fresh data directory holding the fixture file, which the case may edit before opening.
 * decrypt_text seals a chosen text under a fixed session and runs it through both decrypt_vault
 * and decrypt_vault_in_place, so every decryption case also checks that the two agree.
 */
#include "vault/open_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "vault/records.h"
#include "vault/storage_test_support.h"
#include "vault/vault_file_fixture.h"
#include "vault/vault_json.h"

namespace quillory::vault {
namespace {

using fakes::FsOp;
using testing::Harness;
using testing::mode_of;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// The entry built by vault_text names this category, and the project cases name this project; a
// reference to any other id makes the vault InvalidData.
constexpr const char* kCategory = "6f1c2a8e-3b4d-4e5f-8a6b-7c8d9e0f1a2b";
constexpr const char* kProject = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// A vault text with one entry whose members the cases fill in.
std::string vault_text(std::string_view schema, std::string_view entry_members) {
  // The schema string goes right after the opening brace, so it must end in a comma or be empty.
  // The entry members go after updatedAt, so they must start with a comma. For example,
  // "\"schemaVersion\":1," gives {"schemaVersion":1,"categories":..., and "" leaves out
  // schemaVersion entirely.
  return std::string("{") + std::string(schema) + "\"categories\":[{\"id\":\"" + kCategory +
         "\",\"name\":\"Home\",\"sortOrder\":0}],\"projects\":[{\"id\":\"" + kProject +
         "\",\"name\":\"P\",\"createdAt\":\"x\",\"updatedAt\":\"x\"}],\"entries\":[{\"id\":"
         "\"3a2b1c0d-9e8f-4a7b-8c6d-5e4f3a2b1c0d\",\"title\":\"t\",\"username\":\"u\",\"password\":\"p\","
         "\"customFields\":[],\"tags\":[],\"categoryId\":\"" +
         kCategory + "\",\"createdAt\":\"c\",\"updatedAt\":\"u\"" + std::string(entry_members) +
         "}],\"settings\":{\"autoLockMinutes\":5}}";
}

// Decrypts through both decrypt_vault and decrypt_vault_in_place, which must
// give the same result; the in-place one must leave no ciphertext behind.
Result<Vault, VaultError> decrypt_text(std::string_view text) {
  // Each call seals the text anew under counting_key(1), so the text is a case's only input; a
  // header that fails to parse is returned before either decryption runs.
  const SessionKey session = testing::test_session(testing::counting_key(1));
  const std::string file = testing::sealed_vault_file(text, session);
  auto header = parse_vault_header(testing::as_bytes(file));
  if (!header.ok()) return err(header.error());
  // A second header is needed because the in-place decryption consumes its ciphertext, and the
  // copying decryption must see the bytes intact.
  auto in_place_header = parse_vault_header(testing::as_bytes(file));
  auto copied = decrypt_vault(session.key(), *header);
  auto in_place = decrypt_vault_in_place(session.key(), *in_place_header);
  EXPECT_EQ(in_place_header->ciphertext.capacity(), 0u);
  // When only one of the two succeeds, the mismatch is reported here and nothing more is compared;
  // the case sees the copying result either way.
  EXPECT_EQ(copied.ok(), in_place.ok());
  if (copied.ok() && in_place.ok()) {
    EXPECT_EQ(*copied, *in_place);
  } else if (!copied.ok() && !in_place.ok()) {
    EXPECT_EQ(copied.error(), in_place.error());
  }
  return copied;
}

struct OpenHarness : Harness {
  OpenHarness() {
    make_data_dir();
    // Each case in the loops below builds its own harness and edits its own copy of the fixture,
    // so no alteration carries over to the next case.
    fs::copy_file(testing::fixture_path("good_default_vault.json"), vault_file());
  }
};

TEST(OpenVaultWithPassword, OpensTheKnownAnswerFileToItsText) {
  OpenHarness h;
  auto opened = open_vault_with_password(h.files, h.data_dir(), testing::kFixturePassword);
  ASSERT_TRUE(opened.ok()) << vault_error_debug(opened.error());
  EXPECT_EQ(as_text(serialize_vault(opened->vault)),
            read_file(testing::fixture_path("good_default_vault.text.json")));
  // The session keeps the file's cost and salt, and the key is checked against a derivation made
  // here from the same inputs.
  EXPECT_EQ(opened->session.params, testing::kTestParams);
  EXPECT_TRUE(opened->session.salt().equals(testing::counting_salt(0x10)));
  EXPECT_TRUE(opened->session.backupPending);
  VaultKey key;
  ASSERT_TRUE(derive_key(testing::kFixturePassword, testing::counting_salt(0x10), testing::kTestParams, key).ok());
  EXPECT_TRUE(opened->session.key().equals(key));
}

TEST(OpenVaultWithPassword, AWrongPasswordOrAnAlteredFileFailsAuthentication) {
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    const char* password;
  } cases[] = {
      {"wrong password", "", "", "correct horse battery stapler"},
      {"another allowed cost", "\"iterations\":1", "\"iterations\":2", nullptr},
      {"another salt", "EBESExQVFhcYGRobHB0eHw==", "EBESExQVFhcYGRobHB0eHg==", nullptr},
      {"another nonce", "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZX", "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZY", nullptr},
      {"a flipped ciphertext bit", "\"ciphertext\":\"K1", "\"ciphertext\":\"K0", nullptr},
  };
  // An empty from leaves the file unchanged, and a null password means the fixture's own. Raising
  // iterations from 1 to 2 stays inside the allowed range, so the derivation runs and gives
  // another key, which fails authentication instead of being refused.
  for (const Case& c : cases) {
    OpenHarness h;
    std::string file = read_file(h.vault_file());
    if (!c.from.empty()) file.replace(file.find(c.from), c.from.size(), c.to);
    write_file(h.vault_file(), file);
    auto opened =
        open_vault_with_password(h.files, h.data_dir(), c.password ? c.password : testing::kFixturePassword);
    ASSERT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(opened.error(), VaultError::AuthFailed) << c.what;
  }
}

TEST(OpenVaultWithPassword, ReportsAMissingOrMisshapenFile) {
  Harness h;
  h.make_data_dir();
  // The steps build on one another. No file gives NotFound, and a directory in its place gives
  // Damaged. A link to a good copy is also Damaged even with the right password, since the link is
  // not followed. Once every lstat fails, the error is Io.
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), "pw").error(), VaultError::NotFound);
  fs::create_directory(h.vault_file());
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), "pw").error(), VaultError::Damaged);
  fs::remove(h.vault_file());
  fs::copy_file(testing::fixture_path("good_default_vault.json"), h.data_dir() / "real.json");
  fs::create_symlink(h.data_dir() / "real.json", h.vault_file());
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), testing::kFixturePassword).error(),
            VaultError::Damaged);
  h.files.fail_always(FsOp::Lstat);
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), "pw").error(), VaultError::Io);
}

TEST(OpenVaultWithPassword, RefusesAnOutOfRangeCostBeforeDerivingAnything) {
  OpenHarness h;
  std::string file = read_file(h.vault_file());
  // 16 is the length of "memoryKiB":8192 with its quotes, so the whole member is replaced. 1048576
  // KiB is above the range derive_key takes, and the test expects ParamsRejected rather than
  // AuthFailed.
  file.replace(file.find("\"memoryKiB\":8192"), 16, "\"memoryKiB\":1048576");
  write_file(h.vault_file(), file);
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), testing::kFixturePassword).error(),
            VaultError::ParamsRejected);
}

TEST(TightenPermissions, MakesEverythingPrivateWithoutFollowingLinks) {
  OpenHarness h;
  fs::create_directory(h.backups_dir());
  write_file(h.backups_dir() / "vault-1700000000000-00.json", "backup");
  write_file(h.root.path() / "outside.json", "not ours");
  ::chmod((h.root.path() / "outside.json").c_str(), 0644);
  fs::create_symlink(h.root.path() / "outside.json", h.backups_dir() / "vault-1700000000001-00.json");
  fs::create_symlink("/nonexistent", h.backups_dir() / "vault-1700000000002-00.json");
  ::chmod((h.backups_dir() / "vault-1700000000000-00.json").c_str(), 0644);
  ::chmod(h.backups_dir().c_str(), 0755);
  ::chmod(h.vault_file().c_str(), 0644);
  ::chmod(h.data_dir().c_str(), 0755);

  // Every mode was loosened first so the opening has something to tighten. Directories end at 0700
  // and regular files at 0600, the link's outside target keeps 0644, and the dangling link does
  // not stop the opening.
  auto opened = open_vault_with_password(h.files, h.data_dir(), testing::kFixturePassword);
  ASSERT_TRUE(opened.ok()) << vault_error_debug(opened.error());
  EXPECT_EQ(mode_of(h.data_dir()), 0700u);
  EXPECT_EQ(mode_of(h.vault_file()), 0600u);
  EXPECT_EQ(mode_of(h.backups_dir()), 0700u);
  EXPECT_EQ(mode_of(h.backups_dir() / "vault-1700000000000-00.json"), 0600u);
  // A link named like a backup leaves its target alone; a dangling one is no error.
  EXPECT_EQ(mode_of(h.root.path() / "outside.json"), 0644u);
}

TEST(TightenPermissions, RefusesABackupsEntryThatIsNotARealDirectory) {
  OpenHarness h;
  // A regular file where the backups directory belongs is refused by tighten_permissions itself,
  // and a link to a real directory is refused through the opening. With no backups entry at all
  // the tightening succeeds, and a failing chmod makes it Io.
  write_file(h.backups_dir(), "a file");
  EXPECT_EQ(tighten_permissions(h.files, h.data_dir()).error(), VaultError::Damaged);
  fs::remove(h.backups_dir());
  fs::create_directory(h.data_dir() / "real");
  fs::create_directory_symlink(h.data_dir() / "real", h.backups_dir());
  EXPECT_EQ(open_vault_with_password(h.files, h.data_dir(), testing::kFixturePassword).error(),
            VaultError::Damaged);
  fs::remove(h.backups_dir());
  EXPECT_TRUE(tighten_permissions(h.files, h.data_dir()).ok());
  h.files.fail_always(FsOp::Chmod);
  EXPECT_EQ(tighten_permissions(h.files, h.data_dir()).error(), VaultError::Io);
}

TEST(DecryptVault, MigratesSchemaOneEntries) {
  struct Case {
    const char* what;
    std::string entry_members;
    std::vector<std::string> urls;
    std::vector<std::string> project_ids;
  } cases[] = {
      {"a url becomes the only address", ",\"url\":\"https://a.example\"", {"https://a.example"}, {}},
      {"an empty url is dropped",
       ",\"urls\":[\"https://b.example\"],\"url\":\"\"",
       {"https://b.example"},
       {}},
      {"a url already listed is not repeated",
       ",\"urls\":[\"https://b.example\"],\"url\":\"https://b.example\"",
       {"https://b.example"},
       {}},
      {"a projectId joins the list", std::string(",\"projectId\":\"") + kProject + "\"", {}, {kProject}},
      {"a projectId already listed is not repeated",
       std::string(",\"projectIds\":[\"") + kProject + "\"],\"projectId\":\"" + kProject + "\"",
       {},
       {kProject}},
      // Appended, an empty projectId would name no project and the vault
      // could never be opened again; it is dropped like an empty url.
      {"an empty projectId is dropped", ",\"projectId\":\"\"", {}, {}},
      {"null legacy members are nothing", ",\"url\":null,\"projectId\":null", {}, {}},
  };
  for (const Case& c : cases) {
    // Each case runs with schemaVersion 1 and with none, and both must give the same vault at
    // schema 2. The single url or projectId is cleared and then appended to its list, unless it is
    // empty, null or already listed.
    for (const char* schema : {"\"schemaVersion\":1,", ""}) {
      auto vault = decrypt_text(vault_text(schema, c.entry_members));
      ASSERT_TRUE(vault.ok()) << c.what << ": " << vault_error_debug(vault.error());
      EXPECT_EQ(vault->schemaVersion, 2u);
      const Entry& entry = vault->entries.at(0);
      EXPECT_FALSE(entry.url.has_value()) << c.what;
      EXPECT_FALSE(entry.projectId.has_value()) << c.what;
      std::vector<std::string> urls, projects;
      for (const auto& u : entry.urls) urls.emplace_back(u.view());
      for (const auto& p : entry.projectIds) projects.emplace_back(p.view());
      EXPECT_EQ(urls, c.urls) << c.what;
      EXPECT_EQ(projects, c.project_ids) << c.what;
    }
  }
}

TEST(DecryptVault, IgnoresLegacyMembersInSchemaTwo) {
  // In schema 2 the legacy members are neither migrated nor checked: the empty projectId that
  // schema 1 drops is simply ignored here.
  auto vault =
      decrypt_text(vault_text("\"schemaVersion\":2,", ",\"url\":\"https://a.example\",\"projectId\":\"\""));
  ASSERT_TRUE(vault.ok());
  EXPECT_TRUE(vault->entries.at(0).urls.empty());
  EXPECT_TRUE(vault->entries.at(0).projectIds.empty());
  EXPECT_EQ(as_text(serialize_vault(*vault)).find("\"url\""), std::string_view::npos);
}

TEST(DecryptVault, RefusesUnknownSchemasInvalidVaultsAndMalformedText) {
  struct Case {
    const char* what;
    std::string text;
    VaultError expected;
  } cases[] = {
      {"schema 0", vault_text("\"schemaVersion\":0,", ""), VaultError::InvalidData},
      {"schema 3", vault_text("\"schemaVersion\":3,", ""), VaultError::InvalidData},
      {"a project that does not exist", vault_text("", ",\"projectIds\":[\"nope\"]"),
       VaultError::InvalidData},
      {"text after the vault", vault_text("", "") + " x", VaultError::Damaged},
      {"a member twice", vault_text("", ",\"title\":\"again\""), VaultError::Damaged},
      {"not JSON", "not a vault", VaultError::Damaged},
      {"nothing", "", VaultError::Damaged},
  };
  // Schemas other than 1 and 2, and a dangling project reference, are InvalidData; text that is
  // not exactly one JSON vault, including a member given twice, is Damaged.
  for (const Case& c : cases) {
    auto vault = decrypt_text(c.text);
    ASSERT_FALSE(vault.ok()) << c.what;
    EXPECT_EQ(vault.error(), c.expected) << c.what;
  }
  // Trailing whitespace, unlike trailing text, is accepted.
  EXPECT_TRUE(decrypt_text(vault_text("", "") + " \n").ok());
}

TEST(DecryptVault, AHeaderHoldingOnlyATagIsAuthFailedNotACrash) {
  const std::string file =
      "{\"version\":1,\"kdf\":\"argon2id\",\"argon2Version\":19,\"memoryKiB\":8192,\"iterations\":1,"
      "\"parallelism\":1,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"nonce\":"
      "\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX\","
      "\"ciphertext\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}";
  // The copying decryption goes first and leaves the header whole, so the in-place one sees the
  // same ciphertext. The in-place one releases the ciphertext, and it reaches capacity zero even
  // on failure.
  auto header = parse_vault_header(testing::as_bytes(file));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(decrypt_vault(testing::counting_key(1), *header).error(), VaultError::AuthFailed);
  EXPECT_EQ(decrypt_vault_in_place(testing::counting_key(1), *header).error(), VaultError::AuthFailed);
  EXPECT_EQ(header->ciphertext.capacity(), 0u);
}

TEST(WipeSessionKey, ZeroesTheKeyAndTheSalt) {
  SessionKey session = testing::test_session(testing::counting_key(1));
  const VaultKey* key_block = &session.key();
  const Salt* salt_block = &session.salt();
  SessionKey moved = std::move(session);
  // A move hands the blocks over; the bytes stay where they were made.
  EXPECT_EQ(&moved.key(), key_block);
  EXPECT_EQ(&moved.salt(), salt_block);
  EXPECT_TRUE(moved.key().equals(testing::counting_key(1)));
  wipe_session_key(session);  // what it was moved from holds nothing to wipe
  // The blocks stayed at their addresses through the move, so this zeroes the same bytes the
  // session first held, the key and the salt alike.
  wipe_session_key(moved);
  EXPECT_TRUE(moved.key().equals(VaultKey()));
  EXPECT_TRUE(moved.salt().equals(Salt()));
}

}  // namespace
}  // namespace quillory::vault
