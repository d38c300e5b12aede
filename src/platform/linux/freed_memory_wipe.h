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
// - The web engine's own allocator does not go through `malloc` unless the
//   environment asks it to when it starts, in the constructors of WebKit's
//   libraries, before `main`. So the program, before any library starts,
//   starts itself again in the same process with that request
//   ("Malloc=quillory") added to its environment, unless the variable is
//   there already (then it is the user's, and stays). The web and network
//   processes that the program starts must keep their own fast allocator:
//   call `keep_web_processes_on_their_allocator` first thing in `main`.
//
// Costs: the second start of the program (its libraries loaded and linked
// twice, some 20 ms), a write over every freed byte, and a copy for every
// `realloc` that grows a block.
//
// Limits: memory that is still in use is not touched (the web engine's
// JavaScript strings live until its collector frees them: message_strings.h);
// a block that the allocator maps on its own goes back to the kernel, which
// hands out only zeroed pages, and is zeroed here all the same.
#pragma once

namespace quillory::platform::linux_backend {

// Makes sure WebKit's allocator has read the request for the system
// allocator, then takes the request out of the environment again, unless it
// was the user's, so that the processes started from here inherit none of
// it. Call in `main` before any thread starts (the environment is not safe
// to change while another thread reads it). False when there was nothing of
// the program's to take out: the user set the variable, or the program could
// not start itself again.
[[nodiscard]] bool keep_web_processes_on_their_allocator() noexcept;

}  // namespace quillory::platform::linux_backend
