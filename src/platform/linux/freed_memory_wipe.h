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
// - Shipped builds replace `free`, `realloc` and `reallocarray` of the C
//   library for the whole process (the executable's definitions come first
//   in every library's lookup, and the C library's own calls go through
//   them too). Each zeroes the block's whole usable size, then hands it to
//   the C library's allocator. A `realloc` that grows a block moves it into
//   a new one and wipes the old; one that shrinks it wipes the tail it gives
//   up. The executable exports these symbols and no others of its own
//   (src/lib/program_symbols.map).
// - Builds under AddressSanitizer, whose allocator replaces the C library's,
//   have it fill every freed block with zeros instead
//   (`__asan_default_options`); the replacement is not built there, nor
//   under any other sanitizer that brings an allocator of its own.
// - The web engine's own allocator does not go through `malloc`: before any
//   library of the process runs its constructors, the environment asks it to
//   use the system allocator in this process (it reads that once, while
//   WebKit's libraries start). The web and network processes that the
//   program starts must keep their own fast allocator: call
//   `keep_web_processes_on_their_allocator` first thing in `main`.
//
// Limits: memory that is still in use is not touched (the web engine's
// JavaScript strings live until its collector frees them); memory handed
// back to the kernel (large blocks that the allocator maps on their own)
// comes back zeroed from the kernel anyway, and is zeroed here as well.
#pragma once

namespace quillory::platform::linux_backend {

// Takes the request for the system allocator out of the environment again,
// unless it was there before the program started, so that the processes
// started from here inherit none of it. Call in `main` before any thread
// starts (the environment is not safe to change while another thread reads
// it). False when there was nothing to take out: the program was started
// with that request already set, or the build has no such request.
[[nodiscard]] bool keep_web_processes_on_their_allocator() noexcept;

}  // namespace quillory::platform::linux_backend
