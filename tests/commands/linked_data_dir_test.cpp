// A data directory that is a symbolic link to another folder: every command
// that would read the vault through it or write into it refuses, and the
// folder behind the link keeps its files and their modes.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "commands/command_world.h"

namespace quillory::commands {
namespace {

using namespace testing;

json linked_envelope() {
  return error_envelope("dataDirLinked", "the vault folder is a symbolic link; only a real folder is used");
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct LinkedCase {
  const char* name;
  bool unlock_first;  // with the real folder, before it becomes a link
  bool vault_file;    // whether the folder holds vault.json
  std::function<json(CommandWorld&, const json& vault)> run;
  json expected;
};

const LinkedCase kLinkedCases[] = {
    {"Unlock", false, true,
     [](CommandWorld& w, const json&) {
       return w.call("unlock", {{"masterPassword", kPassword}});
     },
     linked_envelope()},
    {"Save", true, true,
     [](CommandWorld& w, const json& vault) {
       return w.call("save_vault", {{"vault", vault}});
     },
     linked_envelope()},
    {"ChangeOfTheMasterPassword", true, true,
     [](CommandWorld& w, const json&) {
       return w.call("change_master_password",
                     {{"oldPassword", kPassword}, {"newPassword", "another long password"}});
     },
     linked_envelope()},
    {"CreationOfAVault", false, false,
     [](CommandWorld& w, const json&) {
       return w.call("create_vault", {{"masterPassword", kPassword}});
     },
     linked_envelope()},
    {"Restore", false, true,
     [](CommandWorld& w, const json&) {
       w.chooser.answer((w.root.path() / "other.json").string());
       EXPECT_EQ(w.call("restore_vault_pick"), value_envelope(nullptr));
       return w.call("restore_vault_apply");
     },
     error_envelope("restoreFailed", "the vault could not be restored")},
};

class ADataDirectoryThatIsALink : public ::testing::TestWithParam<LinkedCase> {};

TEST_P(ADataDirectoryThatIsALink, IsRefusedAndTheFolderBehindItIsLeftAsItWas) {
  const LinkedCase& c = GetParam();
  CommandWorld world;
  world.write_sample_vault();
  fs::copy_file(world.vault_file(), world.root.path() / "other.json");
  json vault = json::object();
  if (c.unlock_first) vault = world.call("unlock", {{"masterPassword", kPassword}})["value"];

  // The folder moves elsewhere, readable by others, and a link takes its name.
  const fs::path elsewhere = world.root.path() / "elsewhere";
  fs::rename(world.data_dir(), elsewhere);
  fs::create_directory_symlink(elsewhere, world.data_dir());
  fs::permissions(elsewhere, fs::perms(0755));
  fs::permissions(elsewhere / "vault.json", fs::perms(0644));
  if (!c.vault_file) fs::remove(elsewhere / "vault.json");
  const std::set<std::string> names = names_in(elsewhere);
  const std::string bytes = c.vault_file ? read_file(elsewhere / "vault.json") : "";

  EXPECT_EQ(c.run(world, vault), c.expected);

  EXPECT_EQ(mode_of(elsewhere), 0755u) << "no mode is changed through the link";
  EXPECT_TRUE(fs::is_symlink(world.data_dir()));
  if (c.vault_file) {
    EXPECT_EQ(mode_of(elsewhere / "vault.json"), 0644u);
    EXPECT_EQ(read_file(elsewhere / "vault.json"), bytes);
  }
  EXPECT_EQ(names_in(elsewhere), names) << "nothing written into the folder";
}

INSTANTIATE_TEST_SUITE_P(Commands, ADataDirectoryThatIsALink, ::testing::ValuesIn(kLinkedCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillory::commands
