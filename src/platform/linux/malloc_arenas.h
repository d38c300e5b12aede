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

// Keeps freed memory in the process for the next large request instead of
// handing it back to the system at once.
//
// A save of a 10,000-entry vault asks for some tens of megabytes (the
// message's document, the records, the sealed text) and frees them again. By
// default glibc maps such blocks afresh and unmaps them when freed, and trims
// the free top of the heap, so every save pays for fresh pages: in the real
// window that was most of a save (about 320 ms, against 110 ms with the
// memory kept). Blocks below 32 MiB now come from the heap, and up to
// 128 MiB of free heap stay. Whatever held a secret is wiped before it is
// freed, so what stays holds none.
//
// False when the C library refused a setting (the program works either way).
[[nodiscard]] bool keep_freed_memory_for_reuse() noexcept;

}  // namespace quillory::platform::linux_backend
