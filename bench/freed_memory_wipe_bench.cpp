// `free` with the program's wipe of freed memory (freed_memory_wipe.h, linked
// in here as in the program) beside glibc's own `free` on the same blocks:
// small blocks of the heap, and large blocks that glibc maps on its own,
// every page written or only the first (as a large calloc'd buffer of which
// little was used); and realloc shrinking a large sparse block, which keeps
// part of it. Only the frees, and the reallocs, are timed.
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

// A block of kSparseSize from calloc, glibc's own mapping, of which one page
// is written: the rest is never made resident.
void* sparse_block() {
  void* block = std::calloc(kSparseSize / 4096, 4096);
  std::memset(block, 0xA5, 4096);
  benchmark::DoNotOptimize(block);
  return block;
}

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
    void* block = sparse_block();
    state.ResumeTiming();
    release(block);
  }
}

using Realloc = void* (*)(void*, std::size_t);

void* realloc_with_the_wipe(void* block, std::size_t size) {
  return std::realloc(block, size);
}

void* realloc_without_the_wipe(void* block, std::size_t size) {
  static const Realloc next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  return next(block, size);
}

// A large sparse block (as above) shrunk to state.range(0) bytes: glibc
// keeps the pages the new size needs, whose tail the wipe zeroes. Only the
// realloc is timed.
void BM_ShrinkLargeSparseBlock(benchmark::State& state, Realloc shrink) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    void* block = sparse_block();
    state.ResumeTiming();
    void* kept = shrink(block, size);
    benchmark::DoNotOptimize(kept);
    state.PauseTiming();
    glibc_free()(kept);
    state.ResumeTiming();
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
BENCHMARK_CAPTURE(BM_ShrinkLargeSparseBlock, with_wipe, &realloc_with_the_wipe)
    ->Arg(100)
    ->Arg(kSparseSize / 2 + 8170)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ShrinkLargeSparseBlock, without_wipe, &realloc_without_the_wipe)
    ->Arg(100)
    ->Arg(kSparseSize / 2 + 8170)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
