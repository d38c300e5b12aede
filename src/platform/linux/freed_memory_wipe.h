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
//   executable's definitions come first in every library's lookup, before
//   any preloaded allocator, so every block of the process comes from the C
//   library's allocator and goes back through this `free`. It zeroes the
//   block's whole usable size, then hands it to the C library. A `realloc`
//   that grows a block moves it into a new one and wipes the old; one that
//   shrinks it wipes the tail it gives up. The executable exports these
//   symbols and no others of its own (src/lib/program_symbols.map). The
//   usable size comes from the C library's own malloc_usable_size, looked up
//   once the libraries have started (what their constructors free is not
//   wiped: nothing of the program's exists yet); should that fail, nothing
//   is wiped and `freed_memory_wipe` says so.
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
// Costs: a write over every freed byte and a copy for every `realloc` that
// grows a block; an allocator that a preloaded one (a debugging or a faster
// allocator) cannot replace: the program's own memory always comes from the
// C library's allocator (heap debugging needs the build under
// AddressSanitizer).
//
// Limits: memory that is still in use is not touched (the web engine's
// JavaScript strings live until its collector frees them: message_strings.h);
// a block that the allocator maps on its own goes back to the kernel, which
// hands out only zeroed pages, and is zeroed here all the same.
#pragma once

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
  None,         // ThreadSanitizer, or the C library's block size not found
};
[[nodiscard]] FreedMemoryWipe freed_memory_wipe() noexcept;

}  // namespace quillory::platform::linux_backend
