// Benchmarks of the vault file: key derivation at the new-vault cost against
// a direct libsodium call with the same inputs, several lanes against one,
// opening and writing a generated vault of 10,000 entries on the real file
// system (with its flushes), and the look at the file that an install adds.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "fakes/temp_dir.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/linux/system_clocks.h"
#include "platform/linux/system_random.h"
#include "vault/header.h"
#include "vault/key_derivation.h"
#include "vault/open_vault.h"
#include "vault/sealing.h"
#include "vault/validate.h"
#include "vault/vault_file_identity.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"
#include "vault/write_vault.h"

namespace quillory::vault {
namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::size_t kEntries = 10'000;

Salt bench_salt() {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return salt;
}

void BM_DeriveKey(benchmark::State& state) {
  const KdfParams params{kNewVaultParams.memoryKiB, kNewVaultParams.iterations,
                         static_cast<std::uint32_t>(state.range(0))};
  const Salt salt = bench_salt();
  for (auto _ : state) {
    VaultKey key;
    if (!derive_key(kPassword, salt, params, key).ok()) state.SkipWithError("derive_key failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveKey)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("lanes")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// derive_key against the same derivation called directly, alternating
// within one benchmark so that both see the same load; "ratio" is the total
// time of derive_key over the total time of the direct call.
void BM_DeriveKeyVsDirectPwhash(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  const Salt salt = bench_salt();
  double ours = 0;
  double direct = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    VaultKey key;
    const bool derived = derive_key(kPassword, salt, kNewVaultParams, key).ok();
    const auto t1 = std::chrono::steady_clock::now();
    VaultKey reference;
    const int rc = crypto_pwhash(reference.data(), reference.size(), kPassword.data(), kPassword.size(),
                                 salt.data(), kNewVaultParams.iterations,
                                 std::size_t{kNewVaultParams.memoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
    const auto t2 = std::chrono::steady_clock::now();
    if (!derived || rc != 0 || !key.equals(reference)) state.SkipWithError("derivations differ");
    ours += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["derive_key_ms"] = ours / n * 1e3;
  state.counters["crypto_pwhash_ms"] = direct / n * 1e3;
  state.counters["ratio"] = ours / direct;
}
BENCHMARK(BM_DeriveKeyVsDirectPwhash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A data directory holding a 10,000-entry vault (unless told) sealed under a
// known key, on the file system of TMPDIR (or /tmp).
struct VaultOnDisk {
  fakes::TempDir dir;
  platform::linux_backend::PosixFileSys files;
  platform::linux_backend::SystemRandom random;
  platform::linux_backend::SystemWallClock clock;
  platform::linux_backend::SteadyAwakeClock awake_clock;
  StorageEnv env{files, random, clock, {awake_clock}};
  SessionKey session;
  Vault vault = testing::generate_vault(kEntries);

  VaultOnDisk() : VaultOnDisk(kEntries) {}
  explicit VaultOnDisk(std::size_t entries) : vault(testing::generate_vault(entries)) {
    VaultKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    session = SessionKey(key, bench_salt(), kNewVaultParams, false);
  }
  std::filesystem::path data_dir() const { return dir.path() / "data"; }
  bool write() { return write_vault(env, data_dir(), session, vault).ok(); }
  // As save_vault calls it: with a vault of its own, moved in.
  bool write_moved(Vault own) { return write_vault(env, data_dir(), session, std::move(own)).ok(); }
};

// Everything of a password unlock but the key derivation, as
// open_vault_with_password does it: read the file, tighten the modes, parse
// the header, decrypt in place, parse, migrate and validate. nullopt (and the
// benchmark marked failed) when a step fails.
std::optional<Vault> open_with_key(benchmark::State& state, VaultOnDisk& disk, std::size_t& file_bytes) {
  auto bytes = read_vault_file(disk.files, disk.data_dir());
  if (!bytes.ok() || !tighten_permissions(disk.files, disk.data_dir()).ok()) {
    state.SkipWithError("read failed");
    return std::nullopt;
  }
  file_bytes = bytes->size();
  auto header = parse_vault_header(*bytes);
  if (!header.ok()) {
    state.SkipWithError("header failed");
    return std::nullopt;
  }
  auto vault = decrypt_vault_in_place(disk.session.key(), *header);
  if (!vault.ok()) {
    state.SkipWithError("decrypt failed");
    return std::nullopt;
  }
  return std::move(vault).value();
}

// The first run of a step in a process also pays for memory the process has
// never touched, which on a virtual machine can cost more than the work
// itself (and varies with the host); one untimed run first, and enough
// iterations, make the figures the cost of the step.
constexpr double kMinSeconds = 2.0;

// An unlock without its derivation, the opened vault dropped again each time.
void BM_OpenVaultWithKey(benchmark::State& state) {
  VaultOnDisk disk;
  if (!disk.write()) state.SkipWithError("setup write failed");
  std::size_t file_bytes = 0;
  (void)open_with_key(state, disk, file_bytes);
  for (auto _ : state) {
    auto vault = open_with_key(state, disk, file_bytes);
    benchmark::DoNotOptimize(vault);
  }
  state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
}
BENCHMARK(BM_OpenVaultWithKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);

// Target: everything of a password unlock but the derivation costs under 5%
// of one derivation at the new-vault cost. Both are timed alternately within
// one benchmark, so that they see the same load. "open_ms" ends with the
// validated vault in hand (an unlock keeps it); "drop_ms" is the time to wipe
// and free it afterwards, reported apart and in "ratio_with_drop".
void BM_UnlockWithoutDerivationVsDerivation(benchmark::State& state) {
  VaultOnDisk disk;
  if (!disk.write()) state.SkipWithError("setup write failed");
  std::size_t file_bytes = 0;
  (void)open_with_key(state, disk, file_bytes);
  const Salt salt = bench_salt();
  double derive = 0;
  double open = 0;
  double drop = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    VaultKey key;
    const bool derived = derive_key(kPassword, salt, kNewVaultParams, key).ok();
    const auto t1 = std::chrono::steady_clock::now();
    std::optional<Vault> vault = open_with_key(state, disk, file_bytes);
    const auto t2 = std::chrono::steady_clock::now();
    vault.reset();
    const auto t3 = std::chrono::steady_clock::now();
    if (!derived) state.SkipWithError("derive_key failed");
    derive += std::chrono::duration<double>(t1 - t0).count();
    open += std::chrono::duration<double>(t2 - t1).count();
    drop += std::chrono::duration<double>(t3 - t2).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["derive_ms"] = derive / n * 1e3;
  state.counters["open_ms"] = open / n * 1e3;
  state.counters["drop_ms"] = drop / n * 1e3;
  state.counters["ratio"] = open / derive;
  state.counters["ratio_with_drop"] = (open + drop) / derive;
}
BENCHMARK(BM_UnlockWithoutDerivationVsDerivation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The steps of an open, one at a time, on the same file.
void BM_OpenSteps(benchmark::State& state) {
  VaultOnDisk disk;
  if (!disk.write()) state.SkipWithError("setup write failed");
  auto bytes = read_vault_file(disk.files, disk.data_dir());
  auto header = parse_vault_header(*bytes);
  auto text = open_vault_text(disk.session.key(), header->nonce, header->associatedData, header->ciphertext);
  auto vault = read_vault_text(as_text(*text));
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: {
        auto b = read_vault_file(disk.files, disk.data_dir());
        benchmark::DoNotOptimize(b);
        break;
      }
      case 1: {
        auto h = parse_vault_header(*bytes);
        benchmark::DoNotOptimize(h);
        break;
      }
      case 2: {
        auto t =
            open_vault_text(disk.session.key(), header->nonce, header->associatedData, header->ciphertext);
        benchmark::DoNotOptimize(t);
        break;
      }
      case 3: {
        auto v = read_vault_text(as_text(*text));
        benchmark::DoNotOptimize(v);
        break;
      }
      default: {
        auto ok = validate_vault(*vault);
        benchmark::DoNotOptimize(ok);
      }
    }
  }
}
BENCHMARK(BM_OpenSteps)
    ->ArgName("read_header_open_parse_validate")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds);

// A save: history upkeep against the stored file, validation, sealing and
// the atomic write with its flushes (no backup: the session owes none).
void BM_WriteVault(benchmark::State& state) {
  VaultOnDisk disk;
  if (!disk.write() || !disk.write_moved(disk.vault)) state.SkipWithError("setup write failed");
  std::size_t round = 0;
  for (auto _ : state) {
    // One changed password per save, as an edit in the page makes; the
    // command owns the vault it parsed from its argument and moves it in.
    state.PauseTiming();
    disk.vault.entries[round++ % kEntries].password.append("x");
    Vault own = disk.vault;
    state.ResumeTiming();
    if (!disk.write_moved(std::move(own))) state.SkipWithError("write_vault failed");
  }
}
BENCHMARK(BM_WriteVault)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);

// What an install adds to an unlock: the look at vault.json under
// vault.lock, read again and compared with the bytes the unlock read, for a
// 10,000-entry vault and one of about 30 MiB.
void BM_VaultFileHolds(benchmark::State& state) {
  VaultOnDisk disk(static_cast<std::size_t>(state.range(0)));
  if (!disk.write()) state.SkipWithError("setup write failed");
  auto bytes = read_vault_file(disk.files, disk.data_dir());
  if (!bytes.ok()) state.SkipWithError("read failed");
  const VaultFileIdentity opened{bytes.ok() ? std::move(bytes).value() : std::vector<std::uint8_t>()};
  for (auto _ : state) {
    auto holds = vault_file_holds(disk.files, disk.data_dir(), opened);
    if (!holds.ok() || !*holds) state.SkipWithError("the file does not hold the bytes read");
  }
  state.counters["file_MiB"] = static_cast<double>(opened.bytes.size()) / (1 << 20);
}
BENCHMARK(BM_VaultFileHolds)
    ->Arg(10'000)
    ->Arg(31'000)
    ->ArgName("entries")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(kMinSeconds);

}  // namespace
}  // namespace quillory::vault
