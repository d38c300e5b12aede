// backup_vault_now and the three restore commands through the dispatcher.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/command_world.h"

namespace quillory::commands {
namespace {

using namespace testing;

// A successful command answers a value envelope holding null.
const json kNull = value_envelope(nullptr);

// Lists the direct entries of dir by name, to show that no temporary file or other leftover
// remains.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Builds the error envelope the dispatcher gives for a code; at() throws on an unknown code, which
// fails the test.
json backup_error(std::string_view code) {
  static const std::map<std::string, std::string> kMessages = {
      {"backupCancelled", "no file was chosen"},
      {"backupFailed", "the backup could not be saved"},
      {"restoreCancelled", "no file was chosen"},
      {"liveVault", "choose a different file"},
      {"restoreTooLarge", "the file is larger than 32 MiB"},
      {"restoreNotVault", "this file is not a Quillory vault"},
      {"restoreFailed", "the vault could not be restored"},
      {"restoreNotPicked", "no backup is waiting to be restored"},
  };
  return error_envelope(code, kMessages.at(std::string(code)));
}

class BackupAndRestore : public ::testing::Test {
 protected:
  // Each test starts with the sample vault on disk and keeps its bytes to compare copies and the
  // live file against.
  void SetUp() override {
    world.write_sample_vault();
    live_bytes = read_file(world.vault_file());
  }
  void unlock() { ASSERT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["ok"], true); }

  CommandWorld world;
  std::string live_bytes;
};

// The destination already exists with mode 0777 and other content; the copy replaces it, ends with
// 0600 and leaves no .tmp beside it.
TEST_F(BackupAndRestore, BackupCopiesTheFileWithMode0600WhetherLockedOrNot) {
  const fs::path destination = world.root / "copies" / "vault.json";
  fs::create_directories(destination.parent_path());
  write_file(destination, "an older copy");
  fs::permissions(destination, fs::perms::all);
  world.chooser.answer(destination.string());
  EXPECT_EQ(world.call("backup_vault_now"), kNull);
  EXPECT_EQ(read_file(destination), live_bytes);
  EXPECT_EQ(mode_of(destination), 0600u);
  EXPECT_FALSE(fs::exists(destination.string() + ".tmp"));

  const auto requests = world.chooser.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The save panel offers vault.json with a single JSON filter.
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].title, "Back up vault");
  EXPECT_EQ(requests[0].default_name, "vault.json");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "JSON");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"json"});

  // A new name inside the data directory is not the live vault.
  unlock();
  world.chooser.answer((world.data_dir() / "copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), kNull);
  EXPECT_EQ(read_file(world.data_dir() / "copy.json"), live_bytes);
  EXPECT_TRUE(world.unlocked());
}

TEST_F(BackupAndRestore, BackupRefusals) {
  world.chooser.cancel();
  EXPECT_EQ(world.call("backup_vault_now"), backup_error("backupCancelled"));
  // The live vault, also through a link.
  world.chooser.answer(world.vault_file().string());
  EXPECT_EQ(world.call("backup_vault_now"), backup_error("liveVault"));
  fs::create_symlink(world.vault_file(), world.root / "link.json");
  world.chooser.answer((world.root / "link.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), backup_error("liveVault"));
  // A failed flush removes the temporary file.
  world.files.fail_call(fakes::FsOp::FullFsync, world.files.calls(fakes::FsOp::FullFsync) + 1);
  world.chooser.answer((world.root / "other-copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), backup_error("backupFailed"));
  // Only the data directory and the link remain in root, so the partial copy is gone and the live
  // vault is untouched.
  EXPECT_EQ(names_in(world.root.path()), (std::set<std::string>{"Quillory", "link.json"}));
  EXPECT_EQ(read_file(world.vault_file()), live_bytes);
}

// The temporary file fits beside a destination whose name takes every byte
// a name can have (NAME_MAX, 255), or nearly.
TEST_F(BackupAndRestore, BackupCopiesToADestinationNameOfAnyValidLength) {
  const std::string kFourBytes = "\xF0\x9F\x94\x91";  // a key, U+1F511: 4 bytes of UTF-8
  std::string keys;
  // 62 four-byte characters are 248 bytes; with nn and .json the name reaches 255.
  for (int i = 0; i < 62; ++i) keys += kFourBytes;
  const std::vector<std::string> names = {
      std::string(229, 'n') + ".json",       // 234: fitted even the name built on the destination's
      std::string(230, 'n') + ".json",       // 235
      std::string(250, 'n') + ".json",       // 255
      keys + std::string(2, 'n') + ".json",  // 255, mostly in four-byte characters
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    // Each name gets its own directory, named after its length and first byte, so names_in can
    // show that only the copy remains.
    const fs::path directory =
        world.root / ("at-" + std::to_string(name.size()) + "-" + std::to_string(name[0]));
    fs::create_directories(directory);
    world.chooser.answer((directory / name).string());
    EXPECT_EQ(world.call("backup_vault_now"), kNull);
    EXPECT_TRUE(read_file(directory / name) == live_bytes);
    EXPECT_EQ(mode_of(directory / name), 0600u);
    EXPECT_EQ(names_in(directory), (std::set<std::string>{name}));
  }
}

// Modes are set on the open file, never by a name that a link could send
// elsewhere, whatever the umask took away at its creation.
TEST_F(BackupAndRestore, BackupSetsTheCopysModeThroughItsDescriptor) {
  // A umask of 0277 would leave a new file at 0400 or less; the copy still ends at 0600, and the
  // Chmod count does not change.
  const mode_t umask_before = ::umask(0277);
  const std::size_t chmods_before = world.files.calls(fakes::FsOp::Chmod);
  world.chooser.answer((world.root / "copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), kNull);
  ::umask(umask_before);
  EXPECT_EQ(mode_of(world.root / "copy.json"), 0600u);
  EXPECT_EQ(world.files.calls(fakes::FsOp::Chmod), chmods_before);
}

// What a copy killed part way, or another program, may have left beside the
// destination: the copy goes ahead under a name of its own and leaves it be.
struct LeftoverCase {
  const char* name;
  std::function<void(CommandWorld&)> leave;
  std::set<std::string> left;  // besides the copy and the data directory
};

const LeftoverCase kLeftovers[] = {
    {"AFileNamedAfterTheDestination",
     [](CommandWorld& w) { write_file(w.root / "copy.json.tmp", "partial"); },
     {"copy.json.tmp"}},
    {"ALinkNamedAfterTheDestination",
     [](CommandWorld& w) { fs::create_symlink(w.root / "nowhere", w.root / "copy.json.tmp"); },
     {"copy.json.tmp"}},
    {"AFileAtTheFirstRandomName",
     [](CommandWorld& w) {
       // The second Open after those already made fails with EEXIST, as if the first random name
       // were taken, so another name must be tried; nothing is left behind.
       w.files.fail_call(fakes::FsOp::Open, w.files.calls(fakes::FsOp::Open) + 2, EEXIST);
     },
     {}},
};

class ACopyBesideALeftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(ACopyBesideALeftover, IsSavedAndLeavesTheLeftoverAlone) {
  CommandWorld world;
  world.write_sample_vault();
  const std::string live = read_file(world.vault_file());
  GetParam().leave(world);
  std::set<std::string> expected = GetParam().left;
  // The copy and the data directory join whatever the leftover left.
  expected.insert({"Quillory", "copy.json"});
  // Two copies in a row: the second must also work beside the leftover and replace the first copy.
  for (int copy = 0; copy < 2; ++copy) {
    world.chooser.answer((world.root / "copy.json").string());
    EXPECT_EQ(world.call("backup_vault_now"), kNull) << "copy " << copy;
    EXPECT_EQ(read_file(world.root / "copy.json"), live);
    EXPECT_EQ(names_in(world.root.path()), expected);
  }
  // symlink_status does not follow the dangling link, so only a real leftover file is read, and it
  // must still hold partial.
  if (fs::is_regular_file(fs::symlink_status(world.root / "copy.json.tmp"))) {
    EXPECT_EQ(read_file(world.root / "copy.json.tmp"), "partial");
  }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ACopyBesideALeftover, ::testing::ValuesIn(kLeftovers),
                         [](const auto& test) { return std::string(test.param.name); });

// The first pick succeeds and becomes pending; every later failing pick must leave it as it was.
TEST_F(BackupAndRestore, APickThatFailsKeepsTheEarlierPendingFile) {
  const fs::path good = world.other_vault_file();
  world.chooser.answer(good.string());
  EXPECT_EQ(world.call("restore_vault_pick"), kNull);
  const auto requests = world.chooser.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ(requests[0].title, "Restore vault");
  EXPECT_EQ(requests[0].filters[0].name, "JSON");

  // Plain text is refused as restoreNotVault, while a link to a real vault and a FIFO are refused
  // as restoreFailed rather than followed or read.
  write_file(world.root / "notes.json", "just some text");
  fs::create_symlink(good, world.root / "link-to-vault.json");
  ASSERT_EQ(::mkfifo((world.root / "fifo.json").c_str(), 0600), 0);
  struct Case {
    std::optional<fs::path> chosen;
    const char* code;
  };
  for (const Case& c : {Case{std::nullopt, "restoreCancelled"}, Case{world.vault_file(), "liveVault"},
                        Case{world.root / "notes.json", "restoreNotVault"},
                        Case{world.root / "link-to-vault.json", "restoreFailed"},
                        Case{world.root / "fifo.json", "restoreFailed"},
                        Case{world.root / "missing.json", "restoreFailed"}}) {
    if (c.chosen) {
      world.chooser.answer(c.chosen->string());
    } else {
      world.chooser.cancel();
    }
    EXPECT_EQ(world.call("restore_vault_pick"), backup_error(c.code)) << c.code;
  }
  EXPECT_EQ(pending_restore(world.state), good);
}

// The file is checked with lstat, then opened: whatever is swapped in
// between is neither followed (a link) nor waited on (a FIFO).
TEST_F(BackupAndRestore, AFileSwappedAfterItsCheckIsRefusedNotFollowed) {
  const fs::path good = world.other_vault_file();
  const fs::path chosen = world.root / "chosen.json";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    write_file(chosen, read_file(good));
    fakes::FailingFileSys& files = world.files;
    // Just before the first Open after the check, the file is replaced by a FIFO or by a link to a
    // valid vault.
    files.before_call(fakes::FsOp::Open, files.calls(fakes::FsOp::Open) + 1, [&] {
      fs::remove(chosen);
      if (fifo) {
        ASSERT_EQ(::mkfifo(chosen.c_str(), 0600), 0);
      } else {
        fs::create_symlink(good, chosen);
      }
    });
    world.chooser.answer(chosen.string());
    EXPECT_EQ(world.call("restore_vault_pick"), backup_error("restoreFailed"));
    // The pick failed, so nothing becomes pending.
    EXPECT_FALSE(pending_restore(world.state).has_value());
    fs::remove(chosen);
  }
}

// Apply needs a pending pick, and dismiss removes it. Both failed applies leave the session
// unlocked and the vault unchanged.
TEST_F(BackupAndRestore, ApplyWithoutAPickOrAfterADismissChangesNothing) {
  unlock();
  EXPECT_EQ(world.call("restore_vault_apply"), backup_error("restoreNotPicked"));
  world.chooser.answer(world.other_vault_file().string());
  ASSERT_EQ(world.call("restore_vault_pick"), kNull);
  EXPECT_EQ(world.call("restore_vault_dismiss"), kNull);
  EXPECT_EQ(world.call("restore_vault_apply"), backup_error("restoreNotPicked"));
  EXPECT_TRUE(world.unlocked());
  EXPECT_EQ(read_file(world.vault_file()), live_bytes);
}

// The picked file fails to read while the session is still unlocked, so the session stays unlocked
// and the pick stays pending for another try.
TEST_F(BackupAndRestore, APickedFileRemovedBeforeTheApplyKeepsTheSessionAndThePick) {
  unlock();
  const fs::path picked = world.other_vault_file();
  world.chooser.answer(picked.string());
  ASSERT_EQ(world.call("restore_vault_pick"), kNull);
  fs::remove(picked);
  EXPECT_EQ(world.call("restore_vault_apply"), backup_error("restoreFailed"));
  EXPECT_TRUE(world.unlocked());
  EXPECT_EQ(pending_restore(world.state), picked);
  EXPECT_EQ(read_file(world.vault_file()), live_bytes);
}

TEST_F(BackupAndRestore, ASuccessfulApplyKeepsASafetyCopyLocksAndPutsTheBytesInPlace) {
  unlock();
  // A clipboard copy and a pending import are set up so the lock after apply can be shown to clear
  // both.
  ASSERT_EQ(world.call("copy_to_clipboard", {{"text", "copied"}, {"clearAfterSeconds", 30}}), kNull);
  const fs::path picked = world.other_vault_file();
  const std::string restored = read_file(picked);
  world.chooser.answer(picked.string());
  ASSERT_EQ(world.call("restore_vault_pick"), kNull);
  set_pending_import(world.state, world.root / "export.csv");

  EXPECT_EQ(world.call("restore_vault_apply"), kNull);
  EXPECT_EQ(read_file(world.vault_file()), restored);
  EXPECT_EQ(mode_of(world.vault_file()), 0600u);
  std::vector<fs::path> safety;
  for (const auto& entry : fs::directory_iterator(world.data_dir())) {
    // Safety copies are named vault.before-restore-*; exactly one must exist, holding the old
    // bytes.
    if (entry.path().filename().string().starts_with("vault.before-restore-")) safety.push_back(entry.path());
  }
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(read_file(safety[0]), live_bytes);
  // Locked: every slot empty, the clipboard copy gone.
  EXPECT_FALSE(world.unlocked());
  EXPECT_FALSE(pending_restore(world.state).has_value());
  EXPECT_FALSE(take_pending_import(world.state).has_value());
  EXPECT_FALSE(world.pasteboard.contents().has_value());
  // The restored vault opens with its own password only.
  EXPECT_EQ(world.call("unlock", {{"masterPassword", kPassword}})["error"]["code"], "authFailed");
  EXPECT_EQ(world.call("unlock", {{"masterPassword", "another password"}})["ok"], true);
}

TEST_F(BackupAndRestore, AFailureAfterTheLockLeavesTheProgramLockedAndTheLiveVaultWhole) {
  unlock();
  world.chooser.answer(world.other_vault_file().string());
  ASSERT_EQ(world.call("restore_vault_pick"), kNull);
  // The safety copy cannot be created (all twenty names of this
  // millisecond are taken): the live vault is not replaced.
  const std::uint64_t ms = 1'718'000'000'123;  // the world's wall clock
  for (std::uint64_t i = 0; i < 20; ++i) {
    write_file(world.data_dir() / ("vault.before-restore-" + std::to_string(ms + i) + ".json"), "taken");
  }
  // The lock comes before the safety copy is tried, so the failure leaves the program locked with
  // the live vault unreplaced.
  EXPECT_EQ(world.call("restore_vault_apply"), backup_error("restoreFailed"));
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(read_file(world.vault_file()), live_bytes);
}

TEST_F(BackupAndRestore, ALockWhileAPanelIsOpenGoesAheadAndNeitherTheRestoreNorTheBackupKeepsAnything) {
  unlock();
  // while_open locks the program while the panel is showing, so the command answers locked instead
  // of using the chosen path.
  world.panels.while_open = [this] { lock_app_state(world.state); };
  world.chooser.answer(world.other_vault_file().string());
  EXPECT_EQ(world.call("restore_vault_pick"), error_envelope("locked", "vault is locked"));
  EXPECT_FALSE(world.unlocked());
  EXPECT_EQ(pending_restore(world.state), std::nullopt) << "a choice made for the page before the lock";
  // A backup copy is given up as any write is: nothing where it was asked.
  world.chooser.answer((world.root / "copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), error_envelope("locked", "vault is locked"));
  // Only the data directory and other.json remain, so the backup wrote nothing, not even a
  // temporary file.
  EXPECT_EQ(names_in(world.root.path()), (std::set<std::string>{"Quillory", "other.json"}));
  // Once no lock comes, the copy is made, locked or not.
  world.panels.while_open = nullptr;
  world.chooser.answer((world.root / "copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), kNull);
  EXPECT_EQ(read_file(world.root / "copy.json"), live_bytes);
}

}  // namespace
}  // namespace quillory::commands
