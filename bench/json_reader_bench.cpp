// Throughput of the vault text's pull reader (whole records, and a bare
// syntax pass) beside nlohmann::json::parse on the same text, the reading of
// a message's JsonDocument and of the `vault` argument from it, validation,
// and serialize_vault, all on one generated 10,000-entry vault.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "platform/json_document.h"
#include "platform/json_pull_reader.h"
#include "vault/validate.h"
#include "vault/vault_generator.h"
#include "vault/vault_json.h"

namespace {

using namespace quillory;
using namespace quillory::vault;
using quillory::platform::JsonPullReader;

constexpr std::size_t kEntries = 10'000;

// A function-local static: the vault is generated on the first call and shared by every benchmark
// in the process. Generation therefore never falls inside a timing.
const Vault& bench_vault() {
  static const Vault vault = testing::generate_vault(kEntries);
  return vault;
}

// Serialized once from the shared vault, so every reader below reads exactly what serialize_vault
// writes.
const SecureBytes& bench_text() {
  static const SecureBytes text = serialize_vault(bench_vault());
  return text;
}

void BM_ReadVaultText(benchmark::State& state) {
  const std::string_view text = as_text(bench_text());
  for (auto _ : state) {
    auto vault = read_vault_text(text);
    if (!vault.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(vault);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadVaultText)->Unit(benchmark::kMillisecond);

// Walks the one top-level value without building records. It gives a floor for BM_ReadVaultText on
// the same bytes.
void BM_PullReaderSyntaxPass(benchmark::State& state) {
  const std::string_view text = as_text(bench_text());
  for (auto _ : state) {
    JsonPullReader reader(text);
    if (!reader.skip_value() || !reader.finish()) state.SkipWithError("syntax pass failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PullReaderSyntaxPass)->Unit(benchmark::kMillisecond);

// Builds a full tree from the same bytes as a reference. There is no result check, because
// nlohmann::json::parse throws on malformed input by default.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string_view text = as_text(bench_text());
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_JsonDocumentRead(benchmark::State& state) {
  const std::string_view text = as_text(bench_text());
  for (auto _ : state) {
    auto document = platform::JsonDocument::read(text);
    if (!document) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonDocumentRead)->Unit(benchmark::kMillisecond);

// The records from a document already read, as save_vault reads its argument.
void BM_VaultFromValue(benchmark::State& state) {
  // The document is read once, outside the loop, so only the conversion from its root into records
  // is timed.
  const auto document = platform::JsonDocument::read(as_text(bench_text()));
  for (auto _ : state) {
    auto vault = vault_from_value(document->root());
    if (!vault.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(vault);
  }
}
BENCHMARK(BM_VaultFromValue)->Unit(benchmark::kMillisecond);

void BM_ValidateVault(benchmark::State& state) {
  const Vault& vault = bench_vault();
  for (auto _ : state) {
    auto result = validate_vault(vault);
    if (!result.ok()) state.SkipWithError("validation failed");
  }
}
BENCHMARK(BM_ValidateVault)->Unit(benchmark::kMillisecond);

void BM_SerializeVault(benchmark::State& state) {
  const Vault& vault = bench_vault();
  // The vault never changes, so every iteration writes the same size. The last one's size serves
  // for the throughput.
  std::size_t size = 0;
  for (auto _ : state) {
    SecureBytes text = serialize_vault(vault);
    size = text.size();
    // Keeping the data pointer alive stops the compiler from dropping the serialization as unused.
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_SerializeVault)->Unit(benchmark::kMillisecond);

}  // namespace
