// The dispatcher and argument reading: which names it takes, where commands
// run, the refusals of unreadable arguments (before any work), and the shape
// of every error object.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "biometrics/keychain_items.h"
#include "clipboard/clipboard_error.h"
#include "commands/app_error.h"
#include "commands/command_world.h"
#include "commands/error_tables.h"
#include "csv_import/import_error.h"
#include "generator/generator_error.h"
#include "vault/backup_error.h"
#include "vault/vault_error.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"

namespace quillory::commands {
namespace {

using namespace testing;

TEST(CommandTable, TakesTheEighteenCommandsInTheirPlaces) {
  const std::set<std::string> worker = {"vault_exists",
                                        "create_vault",
                                        "unlock",
                                        "save_vault",
                                        "change_master_password",
                                        "unlock_with_biometrics",
                                        "enable_biometrics",
                                        "disable_biometrics",
                                        "biometrics_status",
                                        "restore_vault_apply"};
  // The lock among them: counted as it arrives, ahead of any queued call.
  const std::set<std::string> main = {"lock", "backup_vault_now", "restore_vault_pick", "restore_vault_dismiss",
                                      "import_csv_pick",  "import_csv_delete",  "generate_password",
                                      "copy_to_clipboard"};
  std::set<std::string> seen;
  for (const CommandEntry& command : command_table()) {
    const std::string name(command.name);
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    EXPECT_EQ(command.runs, worker.count(name) ? RunsOn::WorkerPool : RunsOn::MainThread) << name;
    EXPECT_TRUE(worker.count(name) || main.count(name)) << name;
  }
  EXPECT_EQ(seen.size(), worker.size() + main.size());
}

// A readable value for each argument key of the table: one that lets a
// command's reader go on to its next key.
json readable_argument(std::string_view key) {
  static const json samples = {
      {"masterPassword", "too short"},
      {"vault", json::parse(as_text(vault::serialize_vault(vault::testing::generate_vault(1))))},
      {"oldPassword", "old"},
      {"newPassword", "new"},
      {"length", 20},
      {"lower", true},
      {"upper", true},
      {"digits", true},
      {"symbols", true},
      {"excludeAmbiguous", false},
      {"text", "copied"},
      {"clearAfterSeconds", 30},
      {"reauthDays", 14},
  };
  const auto found = samples.find(std::string(key));
  if (found == samples.end()) {
    ADD_FAILURE() << "no readable sample for the argument key " << key;
    return nullptr;
  }
  return *found;
}

// The page sends each command the keys of the command's row (the page's
// contract test compares the rows with its own), so each body must read
// exactly those keys, in that order: key k unreadable, with the keys before
// it readable and those after it absent, is refused for key k; with every
// key readable, nothing more is asked for.
TEST(CommandTable, EachBodyReadsTheKeysOfItsRowInThatOrder) {
  CommandWorld world;
  const json unreadable = json::array();  // no key takes an array
  for (const CommandEntry& command : command_table()) {
    const std::string name(command.name);
    json args = json::object();
    for (std::string_view key : command.arguments) {
      json probe = args;
      probe[std::string(key)] = unreadable;
      const json reply = world.call(name, probe);
      const std::string expected = "invalid args `" + std::string(key) + "` for command `" + name + "`: ";
      EXPECT_EQ(reply.value("refusal", "").substr(0, expected.size()), expected)
          << name << " with " << key << " unreadable answered " << reply.dump();
      args[std::string(key)] = readable_argument(key);
    }
    const json reply = world.call(name, args);
    EXPECT_FALSE(reply.contains("refusal"))
        << name << " with " << args.dump().substr(0, 200) << " answered " << reply.dump();
  }
}

TEST(Dispatcher, NamesAreMatchedWholeAndCaseSensitively) {
  CommandWorld world;
  for (const char* name : {"Vault_exists", "vault_exists ", "vault_exist", "VAULT_EXISTS", "",
                           "vault_exists\n", "save_vault_", "Unlock_with_biometrics", "biometrics_status "}) {
    EXPECT_EQ(world.call(name),
              (json{{"ok", false}, {"refusal", "command " + std::string(name) + " not found"}}))
        << name;
  }
  EXPECT_EQ(world.call("vault_exists"), value_envelope(false));
}

TEST(Dispatcher, MainThreadCommandsAnswerBeforeItReturnsPoolCommandsNeedNoMainThread) {
  CommandWorld world;
  world.main_thread.run_sync([&] {
    bool answered = false;
    platform::Call call{"restore_vault_dismiss", platform::CallArgs(),
                        platform::Reply([&answered](SecureText) { answered = true; })};
    EXPECT_TRUE(dispatch_command(call, world.state, *world.context));
    EXPECT_TRUE(answered);
  });

  // With the main thread held busy, a worker-pool command still answers.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  world.main_thread.post([released] { released.wait(); });
  auto answered = std::make_shared<std::promise<std::string>>();
  std::future<std::string> envelope = answered->get_future();
  platform::Call call{"vault_exists", platform::CallArgs(), platform::Reply([answered](SecureText text) {
                        answered->set_value(std::string(text.view()));
                      })};
  EXPECT_TRUE(dispatch_command(call, world.state, *world.context));
  EXPECT_EQ(envelope.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  EXPECT_EQ(json::parse(envelope.get()), value_envelope(false));
}

struct RefusalCase {
  const char* command;
  json args;
  const char* key;     // the key the refusal must name
  const char* reason;  // a part of the reason
};

TEST(ArgumentReading, UnreadableArgumentsAreRefusedWithAPlainTextNamingCommandAndKey) {
  const json flags = {
      {"lower", true}, {"upper", true}, {"digits", true}, {"symbols", true}, {"excludeAmbiguous", false}};
  auto with = [](json base, const char* key, json value) {
    base[key] = std::move(value);
    return base;
  };
  auto without = [](json base, const char* key) {
    base.erase(key);
    return base;
  };
  const RefusalCase cases[] = {
      {"unlock", json::object(), "masterPassword", "missing required key"},
      {"unlock", {{"masterPassword", 12345}}, "masterPassword", "expected a string"},
      {"unlock", {{"masterPassword", nullptr}}, "masterPassword", "expected a string"},
      {"create_vault", {{"masterpassword", "twelve chars!"}}, "masterPassword", "missing required key"},
      {"change_master_password", {{"newPassword", 7}}, "oldPassword", "missing required key"},
      {"change_master_password",
       {{"oldPassword", "x"}, {"newPassword", 7}},
       "newPassword",
       "expected a string"},
      {"save_vault", json::object(), "vault", "missing required key"},
      {"save_vault", {{"vault", "text"}}, "vault", "invalid type"},
      {"save_vault",
       {{"vault",
         {{"categories", json::array()},
          {"projects", json::array()},
          {"settings", {{"autoLockMinutes", 5}}}}}},
       "vault",
       "missing field `entries`"},
      {"generate_password", with(flags, "length", 256), "length", "expected an integer from 0 to 255"},
      {"generate_password", with(flags, "length", -1), "length", "invalid value: -1"},
      {"generate_password", with(flags, "length", 20.5), "length", "floating-point"},
      {"generate_password", with(flags, "length", 20.0), "length", "floating-point"},
      {"generate_password", with(flags, "length", "20"), "length", "invalid type: a string"},
      {"generate_password", without(flags, "symbols"), "symbols", "missing required key"},
      {"generate_password", with(flags, "upper", 1), "upper", "expected a boolean"},
      // Keys are read in order: the first bad one is the one reported.
      {"generate_password", with(with(flags, "length", 300), "lower", "yes"), "length", "300"},
      {"copy_to_clipboard", {{"clearAfterSeconds", 30}}, "text", "missing required key"},
      {"copy_to_clipboard",
       {{"text", "x"}, {"clearAfterSeconds", 65536}},
       "clearAfterSeconds",
       "expected an integer from 0 to 65535"},
      {"copy_to_clipboard", {{"text", "x"}}, "clearAfterSeconds", "missing required key"},
  };
  CommandWorld world;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const json reply = world.call(c.command, c.args);
    ASSERT_EQ(reply["ok"], false);
    ASSERT_TRUE(reply.contains("refusal"));
    const std::string text = reply["refusal"];
    EXPECT_NE(text.find("`" + std::string(c.key) + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("`" + std::string(c.command) + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // Never an error object, whatever the page does with it.
    const json parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_object() && parsed.contains("code") && parsed.contains("message"));
  }
  // Refused before any work: no file was looked at, no panel shown, nothing
  // copied, no key derived (the random source was never asked).
  EXPECT_EQ(world.files.total_calls(), 0u);
  EXPECT_EQ(world.pasteboard.calls(), 0);
  EXPECT_EQ(world.random.calls(), 0u);
}

TEST(ArgumentReading, AStringArgumentIsNeverQuotedInARefusal) {
  CommandWorld world;
  const json reply = world.call("save_vault", {{"vault", "hunter2-secret"}});
  EXPECT_EQ(reply.dump().find("hunter2"), std::string::npos);
}

TEST(ArgumentReading, AnAbsentOrNullLengthMakesTwentyCharacters) {
  CommandWorld world;
  json args = {
      {"lower", true}, {"upper", true}, {"digits", true}, {"symbols", true}, {"excludeAmbiguous", true}};
  EXPECT_EQ(world.call("generate_password", args)["value"].get<std::string>().size(), 20u);
  args["length"] = nullptr;
  EXPECT_EQ(world.call("generate_password", args)["value"].get<std::string>().size(), 20u);
  args["length"] = 8;
  EXPECT_EQ(world.call("generate_password", args)["value"].get<std::string>().size(), 8u);
  // Extra keys are ignored.
  args["colour"] = "blue";
  EXPECT_EQ(world.call("generate_password", args)["ok"], true);
}

TEST(AppError, EveryTableGivesExactlyCodeThenMessage) {
  auto text = [](const json& j) { return j.dump(); };
  EXPECT_EQ(text(app_error(vault::VaultError::Locked)), R"({"code":"locked","message":"vault is locked"})");
  EXPECT_EQ(text(app_error(vault::VaultError::Io)),
            R"({"code":"io","message":"could not access the vault file"})");
  EXPECT_EQ(text(app_error(vault::BackupError::LiveVault)),
            R"({"code":"liveVault","message":"choose a different file"})");
  EXPECT_EQ(text(app_error(vault::BackupError::RestoreTooLarge)),
            R"({"code":"restoreTooLarge","message":"the file is larger than 32 MiB"})");
  EXPECT_EQ(text(app_error(vault::BackupError::RestoreNotPicked)),
            R"({"code":"restoreNotPicked","message":"no backup is waiting to be restored"})");
  EXPECT_EQ(text(app_error(generator::GeneratorError::Randomness)),
            R"({"code":"randomness","message":"randomness failed"})");
  EXPECT_EQ(text(app_error(clipboard::ClipboardError::Seconds)),
            R"({"code":"clipboardSeconds","message":"clipboard clear time is not allowed"})");
  EXPECT_EQ(text(app_error(csv_import::ImportError(csv_import::ImportErrorKind::Locked))),
            R"({"code":"locked","message":"vault is locked"})");
  EXPECT_EQ(text(app_error(csv_import::ImportError::unknown_format(3))),
            R"({"code":"importUnknownFormat","message":"unrecognized CSV with 3 columns. Supported formats: )"
            R"(Apple Passwords, Chrome/Edge/Brave, Firefox, Bitwarden, 1Password"})");
  for (const auto& row : vault::kVaultErrors) {
    const json j = app_error(row.value);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_TRUE(j["code"].is_string() && j["message"].is_string());
    EXPECT_EQ(j.begin().key(), "code");
  }
}

// The page tells failures apart by the code alone, so a code means one
// thing: a code in several tables has one message, and within a table only
// the fingerprint table repeats a code, whose two messages say why a
// password is needed.
TEST(AppError, ACodeKeepsOneMessageAcrossTablesAndRepeatsOnlyInTheFingerprintTable) {
  std::map<std::string, std::pair<std::string, std::string_view>> first_seen;  // code: message, table
  std::vector<std::string> repeated;
  for (const NamedErrorTable& table : native_error_tables()) {
    std::set<std::string> codes;
    for (const CodeAndMessage& row : table.rows) {
      if (!codes.insert(row.code).second) {
        repeated.push_back(std::string(table.name) + ":" + row.code);
        continue;
      }
      const auto [seen, first] = first_seen.try_emplace(row.code, row.message, table.name);
      if (!first) {
        EXPECT_EQ(row.message, seen->second.first)
            << row.code << " in " << table.name << " and in " << seen->second.second;
      }
    }
  }
  EXPECT_EQ(repeated, std::vector<std::string>{"biometric:biometricsRequiresPassword"});
}

}  // namespace
}  // namespace quillory::commands
