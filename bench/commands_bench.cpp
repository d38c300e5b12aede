// A save of a 10,000-entry vault through the dispatcher, beside write_vault
// alone on the same kind of vault: what the command layer adds (reading the
// page's message, the task hand-off, reading the `vault` argument, the
// session mutex, the keychain rewrite and the reply). Compare the first with
// vault_storage_bench's BM_WriteVault, which has a process to itself;
// BM_ReadSaveVaultArgs is the message's reading alone, from its text to the
// records. BM_UnlockThroughDispatcher is an unlock from its message to its
// answer, for a 10,000-entry vault and one of about 30 MiB.
//
// Both run on the real file system of TMPDIR (or /tmp) with its flushes, a
// session that owes no backup, and one changed password per save, as an
// edit in the page makes. The message text is made outside the timing: it is
// the page's work; reading it is the shell's, and is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
#include "platform/linux/page_call.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/linux/system_clocks.h"
#include "platform/linux/system_random.h"
#include "platform/thread_task_pool.h"
#include "vault/key_derivation.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::commands {
namespace {

constexpr std::size_t kEntries = 10'000;
constexpr std::string_view kCallKey = "00112233445566778899aabbccddeeff";

vault::SessionKey bench_session() {
  VaultKey key;
  Salt salt;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return vault::SessionKey(key, salt, vault::kNewVaultParams, false);
}

// The command layer over a data directory of its own, with the program's
// services but for the keychain, the panels and the main thread.
struct CommandLayer {
  // As the program does at start-up, before the pool's thread exists.
  bool one_arena = platform::linux_backend::use_one_malloc_arena();
  bool memory_kept = platform::linux_backend::keep_freed_memory_for_reuse();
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

  CommandLayer() = default;
  CommandLayer(const CommandLayer&) = delete;
  CommandLayer& operator=(const CommandLayer&) = delete;
  ~CommandLayer() {
    pool.reset();
    context.reset();
  }

  // Reads the message as the shell does and hands the call on; answers the
  // reply's envelope, or nothing when the call never reached a command.
  std::optional<std::string> call(const SecureText& text) {
    auto read = platform::linux_backend::read_page_call(text.view(), kCallKey);
    auto* page_call = std::get_if<platform::linux_backend::PageCall>(&read);
    if (page_call == nullptr) return std::nullopt;
    auto answered = std::make_shared<std::promise<std::string>>();
    std::future<std::string> envelope = answered->get_future();
    platform::Call call{
        std::move(page_call->name), std::move(page_call->args),
        platform::Reply([answered](SecureText reply) { answered->set_value(std::string(reply.view())); })};
    if (!dispatch_command(call, state, *context)) return std::nullopt;
    return envelope.get();
  }
};

// The command layer over a data directory holding the generated vault.
struct SaveBench : CommandLayer {
  vault::Vault vault = vault::testing::generate_vault(kEntries);
  std::size_t round = 0;

  SaveBench() {
    vault::SessionKey session = bench_session();
    ok = vault::write_vault(context->storage(), state.data_dir(), session, vault).ok();
    ok = ok && install_session_unless_locked(state, std::move(session), ArrivalGuard(state, state.lock_count()));
  }

  // One more changed password, so that every save, through the dispatcher
  // or not, finds exactly one password changed on disk.
  void edit() {
    const std::size_t i = round++ % kEntries;
    vault.entries[i].password.append("x");
  }
  // The page's message of a save of the vault as it stands.
  SecureText message() const {
    const SecureBytes text = vault::serialize_vault(vault);
    SecureText out;
    out.reserve(text.size() + 100);
    out.append(R"({"key":")").append(kCallKey).append(R"(","cmd":"save_vault","args":{"vault":)");
    out.append(as_text(text)).append("}}");
    return out;
  }

  bool save(const SecureText& text) { return call(text) == R"({"ok":true,"value":{"backupWarning":false}})"; }
  // Waits until the save's task has ended: it still drops the message's
  // document after answering, which is not the command's work.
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
    const SecureText message = bench.message();
    state.ResumeTiming();
    if (!bench.save(message)) state.SkipWithError("save_vault failed");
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

// The message's reading alone: its text read as the shell reads it, then
// the `vault` argument read into records as save_vault reads it.
void BM_ReadSaveVaultArgs(benchmark::State& state) {
  SaveBench bench;
  const SecureText message = bench.message();
  for (auto _ : state) {
    auto call = platform::linux_backend::read_page_call(message.view(), kCallKey);
    auto* page_call = std::get_if<platform::linux_backend::PageCall>(&call);
    if (page_call == nullptr) {
      state.SkipWithError("message refused");
      break;
    }
    auto read = read_save_vault_args("save_vault", page_call->args);
    if (!read.ok()) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(read);
    state.PauseTiming();  // write_vault drops the records it is given
    {
      auto dropped = std::move(read);
      auto document = std::move(call);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadSaveVaultArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, alternating within one run so that they see the same load;
// "overhead" is the save's total time (from the message text to the answer)
// over write_vault's, minus one.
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
    const SecureText message = bench.message();
    const auto t0 = std::chrono::steady_clock::now();
    const bool saved = bench.save(message);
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

// An unlock through the dispatcher, from the call to its answer, of a vault
// file of state.range(0) generated entries sealed at the cheapest cost a file
// may carry, so that the derivation (about a millisecond) hides nothing of
// the file work: the read, the opening, and the look at the file under
// vault.lock before the install. The session is locked again, untimed,
// after each unlock.
struct UnlockBench : CommandLayer {
  static constexpr std::string_view kPassword = "correct horse battery staple";
  static constexpr vault::KdfParams kCheapest{vault::kMinMemoryKiB, vault::kMinIterations,
                                              vault::kMinParallelism};
  std::uintmax_t file_bytes = 0;
  bool ok = false;

  explicit UnlockBench(std::size_t entries) {
    Salt salt;
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
    vault::SessionKey session(salt, kCheapest, false);
    ok = vault::derive_key(kPassword, salt, kCheapest, session.key()).ok() &&
         vault::write_vault(context->storage(), state.data_dir(), session,
                            vault::testing::generate_vault(entries))
             .ok();
    if (ok) file_bytes = std::filesystem::file_size(state.vault_file());
  }

  bool unlock() {
    SecureText message;
    message.append(R"({"key":")").append(kCallKey).append(R"(","cmd":"unlock","args":{"masterPassword":")");
    message.append(kPassword).append("\"}}");
    const std::optional<std::string> envelope = call(message);
    return envelope && envelope->starts_with(R"({"ok":true,)");
  }
};

void BM_UnlockThroughDispatcher(benchmark::State& state) {
  UnlockBench bench(static_cast<std::size_t>(state.range(0)));
  if (!bench.ok) state.SkipWithError("setup failed");
  for (auto _ : state) {
    if (!bench.unlock()) state.SkipWithError("unlock failed");
    state.PauseTiming();
    lock_app_state(bench.state);
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = static_cast<double>(bench.file_bytes) / (1 << 20);
}
BENCHMARK(BM_UnlockThroughDispatcher)
    ->Arg(10'000)
    ->Arg(31'000)
    ->ArgName("entries")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

}  // namespace
}  // namespace quillory::commands
