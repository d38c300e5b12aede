// How the C library's allocator spreads the threads of the process.
#pragma once

namespace quillory::platform::linux_backend {

// Keeps the allocations of every thread in one glibc malloc arena.
//
// By default each new thread that allocates gets an arena of its own. A save
// reads a vault of several megabytes into records and writes it on a worker
// thread; the worker's arena then gives those pages back, and the next save
// pays for fresh pages again, which cost a save through the command layer
// 40 to 50 per cent on top of the write itself in the commands benchmark
// (with one arena, about a tenth). The program has a handful of threads, so the
// shared arena's lock is not contended.
//
// Call before any other thread starts: an arena once taken is kept. False
// when the C library refused the setting (the program works either way).
[[nodiscard]] bool use_one_malloc_arena() noexcept;

}  // namespace quillory::platform::linux_backend
