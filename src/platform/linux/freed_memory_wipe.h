// What the program's own process frees is zeroed before it is reused.
//
// The web engine keeps copies of every request and reply that pass between
// the page and the native side (the message text, the strings it decodes and
// builds, its send and receive buffers) in the program's own process, and
// frees them without a wipe; a freed block keeps its bytes until the
// allocator hands it out again, so a master password or a vault could stay
// readable there long after a lock. Linked into the program alone, this
// module makes every release of heap memory in the process wipe it first:
//
// - Shipped builds define the C library's whole allocator family for the
//   whole process (malloc, free, calloc, realloc, reallocarray, memalign,
//   posix_memalign, aligned_alloc, valloc, pvalloc, malloc_usable_size): the
//   executable's definitions come first in every library's lookup. Each
//   hands the block on to the allocator that the process would use without
//   them, the next definition of its name after the program's own (dlsym
//   with RTLD_NEXT): the C library's, or one that the user or the system
//   preloaded (LD_PRELOAD, /etc/ld.so.preload). It is looked up at the first
//   call, which the libraries' constructors make before `main`, and never
//   changes: no block is taken from one allocator and given back to
//   another. reallocarray, aligned_alloc, posix_memalign, valloc and pvalloc,
//   which not every allocator defines, are built on its realloc and memalign.
//   The executable exports these symbols and no others of its own
//   (src/lib/program_symbols.map).
// - Where that allocator is glibc's (the C library's own, or its malloc
//   debugging library's), `free` zeroes the block's usable size, as glibc's
//   malloc_usable_size gives it, before it hands the block on (a block that
//   glibc mapped on its own excepted: below), but for its
//   first two words: glibc's own `free` keeps its thread cache's link and
//   key there (the key still in place when a block comes back is how it
//   stops a process at the second free of a block), or its bins' links. It
//   writes over both as it files the block in its thread cache or a bin,
//   over the first only in a fast bin (a small block, once the thread
//   cache of its size is full), and over neither when it merges the block
//   into the top of the heap or into a free block before it: 8 or 16 bytes
//   of such a block stay, which the program's wiping buffers
//   (secure_bytes.h) zero themselves (`bytes_that_free_leaves`). A
//   `realloc` that grows a block moves it into a new one and wipes the old;
//   one that shrinks it wipes the tail it gives up.
// - A block that glibc mapped on its own (a large one: the IS_MMAPPED bit of
//   its size field) is freed unwiped, and `realloc` hands it to glibc's
//   realloc as it is: glibc gives its pages back to the kernel (munmap) or
//   moves them (mremap), and the kernel zeroes a page before it hands it
//   out again. A wipe would write every page of the block, those never
//   touched too (a large calloc'd block with one page written would cost
//   its whole size in memory and time at its free). One that shrinks keeps
//   the pages its new size needs (glibc 2.36 remaps it in place, whatever
//   the new size), and what they hold past that size: `realloc` zeroes it
//   afterwards, writing at most the rest of the page where the new size
//   ends and handing any whole page past it back to the kernel
//   (MADV_DONTNEED), so that no untouched page becomes resident.
// - Any other allocator keeps its own bookkeeping in a freed block, which
//   the program does not know: `free` then wipes nothing (`freed_memory_wipe`
//   says so, and the wiping buffers wipe all they free themselves). The
//   program stands aside rather than take the process off an allocator that
//   was preloaded into it, a hardened one among them.
// - Builds under AddressSanitizer, whose allocator replaces the C library's,
//   have it fill every freed block with zeros instead
//   (`__asan_default_options`); the replacement is not built there, nor
//   under ThreadSanitizer, which brings an allocator of its own.
// - The web engine's own allocator does not go through `malloc` unless the
//   environment holds "Malloc" when it starts, in the constructor of WebKit's
//   library, before `main`: too early for the program to change the
//   environment. So the program defines `getenv` for the whole process too:
//   the C library's, which besides answers "Malloc" as set from the start of
//   the process until `send_webkit_allocator_to_the_heap`, first thing in
//   `main`, has made sure that the allocator read it. The environment never
//   holds the request, so the web and network processes that the program
//   starts keep their own fast allocator. A request the user made stays.
//
// Costs: a write over every freed byte of the heap and a copy for every
// `realloc` that grows a block there; a call through a pointer for every
// allocation. For blocks that glibc maps on its own, nothing at their free,
// and at most a page written when one shrinks
// (bench/freed_memory_wipe_bench.cpp).
//
// Limits: memory that is still in use is not touched (the web engine's
// JavaScript strings live until its collector frees them: message_strings.h);
// a block's first 16 bytes stay where glibc merges it (above); a block that
// glibc maps on its own is left to the kernel (above): out of the process's
// reach once freed, zeroed before the kernel maps its pages anywhere again.
#pragma once

#include <cstddef>

namespace quillory::platform::linux_backend {

// Makes sure that WebKit's allocator in this process takes its memory from
// the process's allocator (and so through the wipe), and stops answering its
// request in `getenv`. Call first thing in `main`. False when WebKit's
// allocator keeps a heap of its own (it started without the request).
[[nodiscard]] bool send_webkit_allocator_to_the_heap() noexcept;

// Who zeroes the blocks that the process frees.
enum class FreedMemoryWipe {
  ByFree,       // shipped builds: `free` itself, every block
  BySanitizer,  // AddressSanitizer's fill
  None,         // ThreadSanitizer, or an allocator other than glibc's serves the process
};
[[nodiscard]] FreedMemoryWipe freed_memory_wipe() noexcept;

// How many bytes at the start of a freed block the wipe leaves to the
// allocator (ByFree; 0 otherwise).
[[nodiscard]] std::size_t bytes_that_free_leaves() noexcept;

}  // namespace quillory::platform::linux_backend
