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
// message's document, the records, the sealed text) and frees them again; one
// of a vault near the 32 MiB file limit, as much more as it is larger. By
// default glibc maps each block from 128 KiB on afresh and unmaps it when
// freed, and trims the free top of the heap, so every save paid for fresh
// pages, zeroed by the kernel: in the real window most of a save (about 320
// ms against 110 ms at 10,000 entries). Keeping blocks up to 32 MiB on the
// heap and 128 MiB of it free helped there, but a larger vault's blocks and
// heap went past both: a save of 57,000 entries took 64,000 fresh pages and
// 7.6 times as long as one of 10,000 (bench/window_save_scale_bench.py). Now
// every block comes from the heap (none is mapped on its own: glibc maps
// nothing larger than 32 MiB from the heap otherwise) and up to 1 GiB of free
// heap stays, so the heap keeps the largest use a save has made, and a save's
// cost follows the vault's size (2,000 fresh pages, 6.7 times as long, on the
// same loaded machine). `release_kept_memory` hands the free heap back once
// the vault is locked.
//
// Costs: while unlocked, the program keeps the largest heap its saves have
// needed; a free block in the middle of the heap, or a large free top below
// 1 GiB, is returned only by `release_kept_memory`.
// Whatever held a secret is wiped before it is freed, so what stays holds
// none: call this only where freed blocks are wiped (freed_memory_wipe.h).
//
// False when the C library refused a setting (the program works either way).
[[nodiscard]] bool keep_freed_memory_for_reuse() noexcept;

// Hands the free memory of the heap back to the system: its free top and the
// pages of the free blocks within it. Call once a lock has ended the
// session, when no save will want it soon. Costs a walk over the free blocks.
void release_kept_memory() noexcept;

}  // namespace quillory::platform::linux_backend
