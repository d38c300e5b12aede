// The file work after a panel (backup_vault_now, import_csv_pick,
// restore_vault_pick) and import_csv_delete's removal: it runs on the worker
// pool, never on the main thread, so a lock on the main thread returns while
// a slow disk holds that work. Held before its first file step, the work
// then answers "locked" and keeps nothing; a copy whose write has begun
// finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "commands/command_world.h"
#include "fakes/gate.h"
#include "fakes/poll.h"

namespace quillory::commands {
namespace {

using namespace testing;
using fakes::FsOp;

constexpr std::string_view kCsvExport =
    "name,url,username,password,note\n"
    "Example,https://example.com/login,ada,hunter22,first note\n";

const json kLocked = error_envelope("locked", "vault is locked");

using fakes::Gate;

// Watches every file call of a world: once armed, counts those made on its
// main thread, and holds the first one at the gate when asked to.
struct FileCallProbe {
  Gate gate;
  std::atomic<bool> armed{false};
  std::atomic<bool> hold_next{false};
  std::atomic<unsigned> on_main_thread{0};
  std::atomic<unsigned> calls{0};

  void watch(CommandWorld& w) {
    w.files.watch_calls([this, &w](FsOp) {
      if (!armed.load()) return;
      calls.fetch_add(1);
      if (w.main_thread.is_current()) on_main_thread.fetch_add(1);
      if (hold_next.exchange(false)) gate.hold_here();
    });
  }
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// One command whose file work the test holds, and what it leaves.
struct HeldWork {
  const char* name;
  std::string command;
  // Unlocks if needed and queues the panel's answer.
  std::function<void(CommandWorld&)> prepare;
  // The call held: nullopt for its first file call, else the next call of
  // this operation (set after prepare).
  std::optional<FsOp> held;
  json answer;
  // What the work leaves once let go, after the lock.
  std::function<void(CommandWorld&)> check_left;
};

void unlock(CommandWorld& w) {
  EXPECT_EQ(w.call("unlock", {{"masterPassword", kPassword}})["ok"], true);
}

fs::path export_file(CommandWorld& w) {
  const fs::path path = w.root / "export.csv";
  write_file(path, kCsvExport);
  return path;
}

const HeldWork kHeldWork[] = {
    {"BackupBeforeItsWrite", "backup_vault_now",
     [](CommandWorld& w) { w.chooser.answer((w.root / "copy.json").string()); }, std::nullopt, kLocked,
     [](CommandWorld& w) {
       EXPECT_EQ(names_in(w.root.path()), (std::set<std::string>{"Quillory"})) << "a copy or its temporary";
     }},
    // Held at the copy's flush: its write has begun, so it finishes.
    {"BackupWhoseWriteHasBegun", "backup_vault_now",
     [](CommandWorld& w) { w.chooser.answer((w.root / "copy.json").string()); }, FsOp::FullFsync,
     value_envelope(nullptr),
     [](CommandWorld& w) {
       EXPECT_EQ(read_file(w.root / "copy.json"), read_file(w.vault_file()));
       EXPECT_EQ(mode_of(w.root / "copy.json"), 0600u);
       EXPECT_EQ(names_in(w.root.path()), (std::set<std::string>{"Quillory", "copy.json"}));
     }},
    {"ImportPickBeforeItsRead", "import_csv_pick",
     [](CommandWorld& w) {
       unlock(w);
       w.chooser.answer(export_file(w).string());
     },
     std::nullopt, kLocked,
     [](CommandWorld& w) {
       EXPECT_EQ(take_pending_import(w.state), std::nullopt);
       EXPECT_TRUE(fs::exists(w.root / "export.csv"));
     }},
    // The read is under way when the lock comes: the parse that follows
    // is given up.
    {"ImportPickDuringItsRead", "import_csv_pick",
     [](CommandWorld& w) {
       unlock(w);
       w.chooser.answer(export_file(w).string());
     },
     FsOp::Read, kLocked, [](CommandWorld& w) { EXPECT_EQ(take_pending_import(w.state), std::nullopt); }},
    {"RestorePickBeforeItsCheck", "restore_vault_pick",
     [](CommandWorld& w) {
       unlock(w);
       w.chooser.answer(w.other_vault_file().string());
     },
     std::nullopt, kLocked, [](CommandWorld& w) { EXPECT_EQ(pending_restore(w.state), std::nullopt); }},
    // The check has read the file when the lock comes: the choice is not kept.
    {"RestorePickDuringItsRead", "restore_vault_pick",
     [](CommandWorld& w) { w.chooser.answer(w.other_vault_file().string()); }, FsOp::Read, kLocked,
     [](CommandWorld& w) { EXPECT_EQ(pending_restore(w.state), std::nullopt); }},
    // A removal asked for while unlocked goes ahead: it takes passwords in
    // clear text off the disk.
    {"ImportDeleteDuringItsRemoval", "import_csv_delete",
     [](CommandWorld& w) {
       unlock(w);
       w.chooser.answer(export_file(w).string());
       EXPECT_EQ(w.call("import_csv_pick")["ok"], true);
     },
     FsOp::Unlink, value_envelope(nullptr),
     [](CommandWorld& w) {
       EXPECT_FALSE(fs::exists(w.root / "export.csv"));
       EXPECT_EQ(take_pending_import(w.state), std::nullopt);
     }},
};

class ALockBesideHeldFileWork : public ::testing::TestWithParam<HeldWork> {};

TEST_P(ALockBesideHeldFileWork, ReturnsAtOnceAndTheWorkRunsOffTheMainThread) {
  const HeldWork& work = GetParam();
  FileCallProbe probe;  // outlives the world, whose pool ends every task first
  CommandWorld world;
  probe.watch(world);
  world.write_sample_vault();
  work.prepare(world);
  if (work.held) {
    world.files.before_call(*work.held, world.files.calls(*work.held) + 1, [&] { probe.gate.hold_here(); });
  } else {
    probe.hold_next = true;
  }
  probe.armed = true;

  // Delivered from a thread of its own: were the file work on the main
  // thread, the delivery itself would wait for the held disk.
  std::future<PendingReply> started =
      std::async(std::launch::async, [&world, &work] { return world.start(work.command); });
  ASSERT_TRUE(probe.gate.wait_until_held()) << "the work never reached the held file call";

  // The lock as sleep, screen lock and window close run it.
  std::future<void> lock = std::async(std::launch::async, [&world] {
    world.main_thread.run_sync([&world] {
      lock_app_state(world.state);
      world.context->clipboard.clear_clipboard_now();
    });
  });
  EXPECT_EQ(lock.wait_for(fakes::kPollLimit), std::future_status::ready) << "the lock waited for the disk";
  EXPECT_FALSE(world.unlocked());
  probe.gate.release();

  EXPECT_EQ(started.get().get(), work.answer);
  probe.armed = false;
  EXPECT_GT(probe.calls.load(), 0u);
  EXPECT_EQ(probe.on_main_thread.load(), 0u) << "file calls made on the main thread";
  work.check_left(world);
}

INSTANTIATE_TEST_SUITE_P(Commands, ALockBesideHeldFileWork, ::testing::ValuesIn(kHeldWork),
                         [](const auto& test) { return std::string(test.param.name); });

// Without a lock, none of them touches the disk on the main thread either,
// and each answers as before.
TEST(PanelFileWork, RunsOnThePoolAndAnswersWhenNoLockComes) {
  FileCallProbe probe;
  CommandWorld world;
  probe.watch(world);
  world.write_sample_vault();
  unlock(world);
  const fs::path csv = export_file(world);
  const fs::path other = world.other_vault_file();
  probe.armed = true;

  world.chooser.answer((world.root / "copy.json").string());
  EXPECT_EQ(world.call("backup_vault_now"), value_envelope(nullptr));
  world.chooser.answer(csv.string());
  EXPECT_EQ(world.call("import_csv_pick")["value"]["format"], "chrome");
  world.chooser.answer(other.string());
  EXPECT_EQ(world.call("restore_vault_pick"), value_envelope(nullptr));
  EXPECT_EQ(world.call("import_csv_delete"), value_envelope(nullptr));

  probe.armed = false;
  EXPECT_EQ(probe.on_main_thread.load(), 0u) << "file calls made on the main thread";
  EXPECT_EQ(pending_restore(world.state), other);
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_TRUE(world.unlocked());
}

// A removal that fails after a lock keeps no path for another try: the
// lock has emptied the slot, and nothing of the session's choices survives.
TEST(PanelFileWork, AFailedRemovalAfterALockKeepsNoPath) {
  CommandWorld world;
  world.write_sample_vault();
  unlock(world);
  world.chooser.answer(export_file(world).string());
  ASSERT_EQ(world.call("import_csv_pick")["ok"], true);
  world.files.before_call(FsOp::Unlink, world.files.calls(FsOp::Unlink) + 1, [&world] {
    world.main_thread.run_sync([&world] { lock_app_state(world.state); });
  });
  world.files.fail_call(FsOp::Unlink, world.files.calls(FsOp::Unlink) + 1);
  EXPECT_EQ(world.call("import_csv_delete"),
            error_envelope("importDeleteFailed", "the CSV file could not be deleted"));
  EXPECT_EQ(take_pending_import(world.state), std::nullopt);
  EXPECT_TRUE(fs::exists(world.root / "export.csv"));
}

}  // namespace
}  // namespace quillory::commands
