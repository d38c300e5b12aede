// A save of a 10,000-entry vault through the dispatcher, beside write_vault
// alone on the same kind of vault: what the command layer adds (the task
// hand-off, reading the `vault` argument from the tree the shell parsed, the
// session mutex, the keychain rewrite and the reply). Compare the first with
// vault_storage_bench's BM_WriteVault, which has a process to itself;
// BM_ReadSaveVaultArgs is the argument reading alone.
//
// Both run on the real file system of TMPDIR (or /tmp) with its flushes, a
// session that owes no backup, and one changed password per save, as an
// edit in the page makes. The tree is built outside the timing: parsing the
// page's message is the shell's work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/command_args.h"
#include "commands/dispatcher.h"
#include "fakes/fake_boot_time.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_main_thread.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/scripted_file_chooser.h"
#include "fakes/temp_dir.h"
#include "platform/linux/malloc_arenas.h"
#include "platform/linux/no_biometrics.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/linux/system_clocks.h"
#include "platform/linux/system_random.h"
#include "platform/thread_task_pool.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::commands {
namespace {

using nlohmann::json;

constexpr std::size_t kEntries = 10'000;

vault::SessionKey bench_session() {
  VaultKey key;
  Salt salt;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return vault::SessionKey(key, salt, vault::kNewVaultParams, false);
}

// The command layer over a data directory holding the generated vault.
struct SaveBench {
  // As the program does at start-up, before the pool's thread exists.
  bool one_arena = platform::linux_backend::use_one_malloc_arena();
  fakes::TempDir dir;
  platform::linux_backend::PosixFileSys files;
  platform::linux_backend::SystemRandom random;
  platform::linux_backend::SystemWallClock wall_clock;
  platform::linux_backend::SteadyAwakeClock awake_clock;
  fakes::FakeMainThread main_thread;
  fakes::FakePasteboard pasteboard;
  fakes::FakeKeychain keychain;
  fakes::ScriptedFileChooser chooser;
  platform::linux_backend::NoBiometrics biometrics;
  fakes::FakeBootTime boot_time;
  std::optional<platform::ThreadTaskPool> pool{std::in_place, 1u};
  AppState state{dir.path() / "data"};
  std::optional<AppContext> context{
      std::in_place, AppServices{files, random, wall_clock, awake_clock, *pool, main_thread, chooser,
                                 pasteboard, keychain, biometrics, boot_time}};
  vault::Vault vault = vault::testing::generate_vault(kEntries);
  json tree;
  std::size_t round = 0;

  SaveBench() {
    vault::SessionKey session = bench_session();
    ok = vault::write_vault(context->storage(), state.data_dir(), session, vault).ok();
    install_session(state, std::move(session));
    SecureBytes text = vault::serialize_vault(vault);
    tree = json::parse(as_text(text));
  }
  ~SaveBench() {
    pool.reset();
    context.reset();
  }

  // One more changed password, in both forms: the tree the shell hands
  // over and the records write_vault takes, so that every save, through the
  // dispatcher or not, finds exactly one password changed on disk.
  void edit() {
    const std::size_t i = round++ % kEntries;
    tree["entries"][i]["password"] = tree["entries"][i]["password"].get<std::string>() + "x";
    vault.entries[i].password.append("x");
  }
  json args() const { return json{{"vault", tree}}; }

  bool save(json args) {
    auto answered = std::make_shared<std::promise<std::string>>();
    std::future<std::string> envelope = answered->get_future();
    platform::Call call{"save_vault", std::move(args), platform::Reply([answered](SecureText text) {
                          answered->set_value(std::string(text.view()));
                        })};
    if (!dispatch_command(call, state, *context)) return false;
    return envelope.get() == R"({"ok":true,"value":{"backupWarning":false}})";
  }
  // Waits until the save's task has ended: it still drops the shell's
  // argument tree after answering, which is not the command's work.
  void drain() {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    pool->spawn([&done] { done.set_value(); });
    ended.wait();
  }
  bool write(vault::Vault own) {
    SessionLock held = acquire_session(state);
    return vault::write_vault(context->storage(), state.data_dir(), held.session(), std::move(own)).ok();
  }

  bool ok = false;
};

void BM_SaveVaultThroughDispatcher(benchmark::State& state) {
  SaveBench bench;
  if (!bench.ok) state.SkipWithError("setup failed");
  for (auto _ : state) {
    state.PauseTiming();
    bench.edit();
    json args = bench.args();
    state.ResumeTiming();
    if (!bench.save(std::move(args))) state.SkipWithError("save_vault failed");
    state.PauseTiming();
    bench.drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveVaultThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

// write_vault as save_vault calls it: with a vault of its own, moved in.
void BM_WriteVaultAlone(benchmark::State& state) {
  SaveBench bench;
  if (!bench.ok) state.SkipWithError("setup failed");
  for (auto _ : state) {
    state.PauseTiming();
    bench.edit();
    vault::Vault own = bench.vault;
    state.ResumeTiming();
    if (!bench.write(std::move(own))) state.SkipWithError("write_vault failed");
  }
}
BENCHMARK(BM_WriteVaultAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argument conversion alone: the `vault` argument from the tree to the
// records, as save_vault reads it.
void BM_ReadSaveVaultArgs(benchmark::State& state) {
  SaveBench bench;
  const json args = bench.args();
  for (auto _ : state) {
    auto read = read_save_vault_args("save_vault", args);
    if (!read.ok()) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(read);
    state.PauseTiming();  // write_vault drops the records it is given
    { auto dropped = std::move(read); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadSaveVaultArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, alternating within one run so that they see the same load;
// "overhead" is the dispatcher's total time over write_vault's, minus one.
// write_vault runs on this thread and the save on the pool's worker; with the
// one malloc arena the program keeps, both draw from the same heap (with an
// arena per thread, the worker's alone cost the save some 40 per cent more).
void BM_SaveVaultOverhead(benchmark::State& state) {
  SaveBench bench;
  if (!bench.ok) state.SkipWithError("setup failed");
  double through_dispatcher = 0;
  double alone = 0;
  for (auto _ : state) {
    bench.edit();
    json args = bench.args();
    const auto t0 = std::chrono::steady_clock::now();
    const bool saved = bench.save(std::move(args));
    const auto t1 = std::chrono::steady_clock::now();
    bench.drain();
    bench.edit();
    vault::Vault own = bench.vault;
    const auto t1b = std::chrono::steady_clock::now();
    const bool written = bench.write(std::move(own));
    const auto t2 = std::chrono::steady_clock::now();
    if (!saved || !written) state.SkipWithError("save failed");
    through_dispatcher += std::chrono::duration<double>(t1 - t0).count();
    alone += std::chrono::duration<double>(t2 - t1b).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["save_vault_ms"] = through_dispatcher / n * 1e3;
  state.counters["write_vault_ms"] = alone / n * 1e3;
  state.counters["overhead"] = through_dispatcher / alone - 1.0;
}
BENCHMARK(BM_SaveVaultOverhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
}  // namespace quillory::commands
