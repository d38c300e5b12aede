// quillory-invoke end to end: the program with a temporary HOME, fed one
// line at a time, answering one envelope line per call. The script is the
// round a user makes: a vault is created, saved, locked and unlocked, a
// password generated, a Chrome export previewed and the master password
// changed (two derivations at the new-vault cost, as the program does them).
#include <gtest/gtest.h>

#include <string>

#include "commands/command_world.h"
#include "commands/invoke_process.h"

namespace quillory::commands {
namespace {

using namespace testing;

// One child process serves the whole script, so each call depends on the state that the calls
// before it left behind.
TEST(QuilloryInvoke, RunsTheWholeRoundWithATemporaryHome) {
  fakes::TempDir home;
  InvokeProcess invoke(home.path().string(), QUILLORY_INVOKE_PROGRAM);
  ASSERT_TRUE(invoke.spawned());

  // A fresh HOME holds no vault.
  EXPECT_EQ(invoke.call("vault_exists"), value_envelope(false));

  const std::string password = "twelve chars";
  // Creating a vault answers the new vault itself, with the default categories Home and Work in
  // that order, and writes vault.json under HOME's Library/Application Support/Quillory.
  const json created = invoke.call("create_vault", {{"masterPassword", password}});
  ASSERT_EQ(created["ok"], true) << created;
  json vault = created["value"];
  ASSERT_EQ(vault["categories"].size(), 2u);
  EXPECT_EQ(vault["categories"][0]["name"], "Home");
  EXPECT_EQ(vault["categories"][1]["name"], "Work");
  EXPECT_TRUE(
      fs::is_regular_file(home.path() / "Library" / "Application Support" / "Quillory" / "vault.json"));

  // The entry is added to the returned vault and the whole vault is saved back. A normal save
  // answers backupWarning false.
  vault["entries"].push_back({{"id", "3f0c5a4e-8d1b-4c2a-9e7f-1a2b3c4d5e6f"},
                              {"title", "Example"},
                              {"username", "ada"},
                              {"password", "hunter22"},
                              {"urls", {"https://example.com"}},
                              {"customFields", json::array()},
                              {"tags", json::array()},
                              {"categoryId", vault["categories"][0]["id"]},
                              {"createdAt", "2024-05-17T08:03:59.123Z"},
                              {"updatedAt", "2024-05-17T08:03:59.123Z"}});
  EXPECT_EQ(invoke.call("save_vault", {{"vault", vault}}), value_envelope({{"backupWarning", false}}));
  EXPECT_EQ(invoke.call("lock"), value_envelope(nullptr));
  // A wrong password answers authFailed, and the right one then returns the entry that was saved
  // before the lock.
  EXPECT_EQ(invoke.call("unlock", {{"masterPassword", "not the one!"}}),
            error_envelope("authFailed", "could not unlock the vault"));
  const json unlocked = invoke.call("unlock", {{"masterPassword", password}});
  ASSERT_EQ(unlocked["ok"], true);
  ASSERT_EQ(unlocked["value"]["entries"].size(), 1u);
  EXPECT_EQ(unlocked["value"]["entries"][0]["title"], "Example");

  // With a null length, the password comes back 20 characters long.
  const json generated = invoke.call("generate_password", {{"length", nullptr},
                                                           {"lower", true},
                                                           {"upper", true},
                                                           {"digits", true},
                                                           {"symbols", true},
                                                           {"excludeAmbiguous", false}});
  EXPECT_EQ(generated["value"].get<std::string>().size(), 20u);

  const fs::path export_file = home.path() / "chrome.csv";
  write_file(export_file, "name,url,username,password,note\nExample,https://example.com,ada,hunter22,\n");
  // A "choose" line is sent without reading a reply. It sets the path the child's chooser answers
  // for the next panel.
  invoke.send({{"choose", export_file.string()}});
  // The note column is empty, and the preview row then has no notes key at all.
  EXPECT_EQ(invoke.call("import_csv_pick"), value_envelope({{"format", "chrome"},
                                                            {"rows",
                                                             {{{"title", "Example"},
                                                               {"username", "ada"},
                                                               {"password", "hunter22"},
                                                               {"url", "https://example.com"}}}},
                                                            {"skipped", 0},
                                                            {"truncated", false}}));
  // A null choice stands for a cancelled panel.
  invoke.send({{"choose", nullptr}});
  EXPECT_EQ(invoke.call("import_csv_pick"), error_envelope("importCancelled", "no file was chosen"));

  const std::string new_password = "a new master password";
  // After the change, locking and unlocking with the new password still finds the one saved entry.
  EXPECT_EQ(invoke.call("change_master_password", {{"oldPassword", password}, {"newPassword", new_password}}),
            value_envelope(nullptr));
  EXPECT_EQ(invoke.call("lock"), value_envelope(nullptr));
  const json reopened = invoke.call("unlock", {{"masterPassword", new_password}});
  ASSERT_EQ(reopened["ok"], true);
  EXPECT_EQ(reopened["value"]["entries"].size(), 1u);

  // Command names are case-sensitive. An unknown name gets a refusal rather than an error code.
  EXPECT_EQ(invoke.call("Unlock"), (json{{"ok", false}, {"refusal", "command Unlock not found"}}));
  // Finishing closes the child's input, which ends its loop, and a clean run exits with status 0.
  EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace quillory::commands
