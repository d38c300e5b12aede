// `free` with the program's wipe of freed memory (freed_memory_wipe.h, linked
// in here as in the program) beside glibc's own `free` on the same blocks:
// small blocks of the heap, and large blocks that glibc maps on its own,
// every page written or only the first (as a large calloc'd buffer of which
// little was used). Only the frees are timed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Free = void (*)(void*);

// The program's own free, which wipes.
void free_with_the_wipe(void* block) {
  std::free(block);
}

// The definition after the program's: the C library's, which does not.
Free glibc_free() {
  static const Free next = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
  return next;
}

void free_without_the_wipe(void* block) {
  glibc_free()(block);
}

constexpr std::size_t kSmallSize = 256;
constexpr std::size_t kSmallBatch = 1024;
// Above the largest size up to which glibc's own threshold rises (32 MiB):
// glibc maps every such block on its own.
constexpr std::size_t kLargeSize = 64 << 20;
constexpr std::size_t kSparseSize = 512 << 20;

void BM_FreeSmallBlocks(benchmark::State& state, Free release) {
  std::vector<void*> blocks(kSmallBatch);
  for (auto _ : state) {
    state.PauseTiming();
    for (void*& block : blocks) {
      block = std::malloc(kSmallSize);
      std::memset(block, 0xA5, kSmallSize);
    }
    state.ResumeTiming();
    for (void* block : blocks) release(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(kSmallBatch));
}

void BM_FreeLargeWrittenBlock(benchmark::State& state, Free release) {
  for (auto _ : state) {
    state.PauseTiming();
    void* block = std::malloc(kLargeSize);
    std::memset(block, 0xA5, kLargeSize);
    benchmark::DoNotOptimize(block);
    state.ResumeTiming();
    release(block);
  }
}

void BM_FreeLargeSparseBlock(benchmark::State& state, Free release) {
  for (auto _ : state) {
    state.PauseTiming();
    void* block = std::calloc(kSparseSize / 4096, 4096);
    std::memset(block, 0xA5, 4096);  // one page written
    benchmark::DoNotOptimize(block);
    state.ResumeTiming();
    release(block);
  }
}

BENCHMARK_CAPTURE(BM_FreeSmallBlocks, with_wipe, &free_with_the_wipe);
BENCHMARK_CAPTURE(BM_FreeSmallBlocks, without_wipe, &free_without_the_wipe);
BENCHMARK_CAPTURE(BM_FreeLargeWrittenBlock, with_wipe, &free_with_the_wipe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreeLargeWrittenBlock, without_wipe, &free_without_the_wipe)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreeLargeSparseBlock, with_wipe, &free_with_the_wipe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreeLargeSparseBlock, without_wipe, &free_without_the_wipe)
    ->Unit(benchmark::kMillisecond);

}  // namespace
