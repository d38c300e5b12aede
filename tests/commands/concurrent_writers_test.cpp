// Several quillory-invoke processes on one data directory, each unlocked
// with a session of its own and saving as fast as it can, all at once. After
// every reply the live vault.json must open with the vault's key and hold the
// content of a save that answered ok; no save may answer an error. Writers
// that removed or renamed each other's files used to break both.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_world.h"
#include "commands/invoke_process.h"
#include "vault/open_vault.h"
#include "vault/vault_json.h"

namespace quillory::commands {
namespace {

using namespace testing;

constexpr int kProcesses = 4;
constexpr int kSavesEach = 40;

std::string marker(int process, int save) {
  return "process " + std::to_string(process) + " save " + std::to_string(save);
}

// The notes of the first entry of the live file, or why it cannot be read.
std::string live_marker(const fs::path& vault_file, const VaultKey& key) {
  const std::string bytes = read_file(vault_file);
  auto header =
      vault::parse_vault_header({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!header.ok()) return "unreadable header: " + std::string(vault::error_code(header.error()));
  auto opened = vault::decrypt_vault(key, *header);
  if (!opened.ok()) return "does not open: " + std::string(vault::error_code(opened.error()));
  const json stored = json::parse(as_text(vault::serialize_vault(*opened)));
  return stored["entries"][0].value("notes", "no notes");
}

TEST(ConcurrentWriters, EverySaveAnswersOkAndTheLiveFileIsAlwaysOneOfThem) {
  fakes::TempDir home;
  const fs::path data_dir = home.path() / "Library" / "Application Support" / "Quillory";
  VaultKey key;
  {
    // The vault all of them unlock, sealed at the cheapest cost a file may
    // carry so that the four unlocks are quick.
    CommandWorld world;
    key = world.write_vault_file(vault::testing::generate_vault(3));
    fs::create_directories(data_dir.parent_path());
    fs::rename(world.data_dir(), data_dir);
  }

  struct Observation {
    std::string saved;  // the marker of the save just answered
    json reply;         // its envelope
    std::string live;   // what vault.json held right after it
  };
  std::mutex observed_mutex;
  std::vector<Observation> observed;
  std::barrier start_together(kProcesses);

  std::vector<std::thread> writers;
  for (int p = 0; p < kProcesses; ++p) {
    writers.emplace_back([&, p] {
      InvokeProcess invoke(home.path().string(), QUILLORY_INVOKE_PROGRAM);
      const json unlocked = invoke.call("unlock", {{"masterPassword", kPassword}});
      start_together.arrive_and_wait();
      if (unlocked["ok"] != true) {
        std::lock_guard lock(observed_mutex);
        observed.push_back({"unlock", unlocked, ""});
        return;
      }
      json vault = unlocked["value"];
      for (int s = 0; s < kSavesEach; ++s) {
        vault["entries"][0]["notes"] = marker(p, s);
        json reply = invoke.call("save_vault", {{"vault", vault}});
        std::string live = live_marker(data_dir / "vault.json", key);
        std::lock_guard lock(observed_mutex);
        observed.push_back({marker(p, s), std::move(reply), std::move(live)});
      }
      EXPECT_EQ(invoke.finish(), 0);
    });
  }
  for (std::thread& writer : writers) writer.join();

  std::set<std::string> answered_ok;
  for (const Observation& o : observed) {
    EXPECT_EQ(o.reply["ok"], true) << o.saved << " answered " << o.reply;
    if (o.reply["ok"] == true) answered_ok.insert(o.saved);
  }
  ASSERT_EQ(observed.size(), static_cast<std::size_t>(kProcesses * kSavesEach));
  for (const Observation& o : observed) {
    EXPECT_TRUE(answered_ok.count(o.live) == 1) << "after " << o.saved << " vault.json held: " << o.live;
  }
  EXPECT_EQ(answered_ok.count(live_marker(data_dir / "vault.json", key)), 1u);
  // No temporary file of any writer is left behind.
  EXPECT_FALSE(fs::exists(data_dir / "vault.json.tmp"));
  EXPECT_FALSE(fs::exists(data_dir / "backups" / "backup.tmp"));
}

}  // namespace
}  // namespace quillory::commands
