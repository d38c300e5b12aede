#include "platform/linux/freed_memory_wipe.h"

#include <JavaScriptCore/JSStringRef.h>

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' public allocator interface (sanitizer/allocator_interface.h,
// which not every compiler package installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// WebKit's allocator uses the system allocator in a process where this
// variable is set when the allocator starts, at its first allocation: in the
// constructor of WebKit's library, before `main`, where the program can no
// longer change the environment that the library reads (the C library sets
// it back to the one the process started with before the libraries start).
constexpr char kSystemAllocatorSwitch[] = "Malloc";
constexpr char kSwitchOn[] = "1";

// Whether `getenv` answers the switch as set. On from the start of the
// process (a constant initialiser, before any code runs) until `main` has
// made sure that WebKit's allocator read it.
std::atomic<bool> answering_the_switch{true};

// Bytes the process's allocator has handed out and not taken back.
std::size_t heap_bytes_in_use() noexcept {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Whether a string of JavaScriptCore's comes from the process's allocator.
bool webkit_allocates_from_the_heap() {
  constexpr std::size_t kCharacters = 64 * 1024;  // far above any slack of the heap's counts
  const std::vector<JSChar> text(kCharacters, u'x');
  const std::size_t before = heap_bytes_in_use();
  JSStringRef string = JSStringCreateWithCharacters(text.data(), kCharacters);
  const std::size_t after = heap_bytes_in_use();
  JSStringRelease(string);
  return after >= before + kCharacters * sizeof(JSChar);
}

}  // namespace

// The C library's getenv, whole, for every library of the process: the
// value of the first entry of the environment named `name`; besides, while
// `answering_the_switch`, the switch for WebKit's allocator when the
// environment does not name it. The environment itself never holds the
// switch, so the processes started from here never inherit it.
extern "C" char* getenv(const char* name) noexcept {
  if (environ == nullptr || name[0] == '\0') return nullptr;
  const std::size_t length = strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  if (answering_the_switch.load(std::memory_order_relaxed) && strcmp(name, kSystemAllocatorSwitch) == 0) {
    return const_cast<char*>(kSwitchOn);
  }
  return nullptr;
}

namespace quillory::platform::linux_backend {

bool send_webkit_allocator_to_the_heap() noexcept {
  // WebKit's library has started its allocator already, in its constructor;
  // a string of JavaScriptCore's does where only that library is loaded.
  const bool switched = webkit_allocates_from_the_heap();
  answering_the_switch.store(false, std::memory_order_relaxed);
  return switched;
}

}  // namespace quillory::platform::linux_backend

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer's allocator fills a freed block with zeros, up to the
// size given here: the largest it reads (a 32-bit count; a larger number
// turns the fill off without a word).
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=2147483647:free_fill_byte=0";
}

namespace quillory::platform::linux_backend {
FreedMemoryWipe freed_memory_wipe() noexcept {
  return FreedMemoryWipe::BySanitizer;
}
std::size_t bytes_that_free_leaves() noexcept {
  return 0;
}
}  // namespace quillory::platform::linux_backend

#elif defined(__SANITIZE_THREAD__)

namespace quillory::platform::linux_backend {
FreedMemoryWipe freed_memory_wipe() noexcept {
  return FreedMemoryWipe::None;
}
std::size_t bytes_that_free_leaves() noexcept {
  return 0;
}
}  // namespace quillory::platform::linux_backend

#else

namespace {

// A freed block's first bytes that glibc's `free` reads and writes for its
// own checks: the thread cache's link and key (a key that is still there
// when a block comes back is how the second free of a block is caught), the
// bins' two links in their place. The wipe leaves them; glibc writes its own
// words over them as it files the block (over the first only in a fast
// bin, over neither where it merges the block into the top of the heap or
// into a free block before it: see freed_memory_wipe.h). The wiping buffers
// (secure_bytes.h) zero them themselves before they free a block.
constexpr std::size_t kAllocatorWords = 2 * sizeof(void*);

// The allocator that the process would use without the definitions here:
// for each function, the next definition after the program's own, which is
// a preloaded allocator's where one defines it, else the C library's.
struct NextAllocator {
  void* (*malloc)(std::size_t);
  void (*free)(void*);
  void* (*calloc)(std::size_t, std::size_t);
  void* (*realloc)(void*, std::size_t);
  void* (*memalign)(std::size_t, std::size_t);
  std::size_t (*usable_size)(void*);
  // Whether `free` wipes: only where every function above is glibc's, whose
  // bookkeeping in a freed block is known (kAllocatorWords).
  bool wipes;
};

// Where no allocator can serve the process: says why without allocating.
template <std::size_t N>
[[noreturn]] void stop_the_process(const char (&message)[N]) noexcept {
  if (write(STDERR_FILENO, message, N - 1) < 0) abort();
  abort();
}

template <class Function>
Function next_definition(const char* name) noexcept {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether `function` is the C library's, or glibc's malloc debugging
// library's (which hands out the C library's blocks, its checks kept past
// their first bytes).
bool defined_by_glibc(const void* function) noexcept {
  Dl_info c_library{};
  Dl_info definer{};
  if (dladdr(reinterpret_cast<const void*>(&gnu_get_libc_version), &c_library) == 0) return false;
  if (function == nullptr || dladdr(function, &definer) == 0) return false;
  if (definer.dli_fbase == c_library.dli_fbase) return true;
  const char* slash = definer.dli_fname == nullptr ? nullptr : strrchr(definer.dli_fname, '/');
  const char* file = slash == nullptr ? definer.dli_fname : slash + 1;
  return file != nullptr && strcmp(file, LIBC_MALLOC_DEBUG_SO) == 0;
}

NextAllocator look_up_the_next_allocator() noexcept {
  NextAllocator next{
      .malloc = next_definition<void* (*)(std::size_t)>("malloc"),
      .free = next_definition<void (*)(void*)>("free"),
      .calloc = next_definition<void* (*)(std::size_t, std::size_t)>("calloc"),
      .realloc = next_definition<void* (*)(void*, std::size_t)>("realloc"),
      .memalign = next_definition<void* (*)(std::size_t, std::size_t)>("memalign"),
      .usable_size = next_definition<std::size_t (*)(void*)>("malloc_usable_size"),
      .wipes = true,  // until a function turns out not to be glibc's
  };
  const void* functions[] = {
      reinterpret_cast<const void*>(next.malloc),   reinterpret_cast<const void*>(next.free),
      reinterpret_cast<const void*>(next.calloc),   reinterpret_cast<const void*>(next.realloc),
      reinterpret_cast<const void*>(next.memalign), reinterpret_cast<const void*>(next.usable_size)};
  for (const void* function : functions) {
    if (function == nullptr) {
      stop_the_process("quillory: the allocator's functions were not found\n");
    }
    next.wipes = next.wipes && defined_by_glibc(function);
  }
  return next;
}

// The allocator is looked up at the first call of any function here (the
// loader's, or a library constructor's, long before `main`) and never
// changes after, so that no block is taken from one allocator and given back
// to another. Calls from other threads wait for the first; the lookup
// itself allocates nothing (were it to, the process would stop: no
// allocator is known to serve it).
enum : int { kNotLookedUp, kLookingUp, kLookedUp };
std::atomic<int> lookup_state{kNotLookedUp};
std::atomic<pid_t> looking_up_thread{0};
NextAllocator next_allocator{};  // written once, before lookup_state is kLookedUp

[[gnu::noinline, gnu::cold]] const NextAllocator& look_up_once() noexcept {
  int expected = kNotLookedUp;
  if (lookup_state.compare_exchange_strong(expected, kLookingUp, std::memory_order_acq_rel)) {
    looking_up_thread.store(gettid(), std::memory_order_relaxed);
    next_allocator = look_up_the_next_allocator();
    lookup_state.store(kLookedUp, std::memory_order_release);
    return next_allocator;
  }
  if (looking_up_thread.load(std::memory_order_relaxed) == gettid()) {
    stop_the_process("quillory: the allocator's lookup allocated memory\n");
  }
  while (lookup_state.load(std::memory_order_acquire) != kLookedUp) sched_yield();
  return next_allocator;
}

const NextAllocator& allocator() noexcept {
  if (lookup_state.load(std::memory_order_acquire) == kLookedUp) [[likely]] {
    return next_allocator;
  }
  return look_up_once();
}

// glibc's bit in a block's size field (the word just before the block)
// that marks a block it mapped on its own. Such a block goes back to the
// kernel whole when it is freed (munmap, or mremap as it moves), and the
// kernel zeroes its pages before it hands them out again: a wipe would only
// write every page of it, untouched ones too (a calloc of a large block maps
// it without writing a page). A block that shrinks gives back only the pages
// past those its new size needs (wipe_what_a_mapped_block_keeps).
constexpr std::size_t kMappedOnItsOwn = 0x2;

// Only for a block of glibc's (NextAllocator::wipes).
bool mapped_on_its_own(const void* block) noexcept {
  return (static_cast<const std::size_t*>(block)[-1] & kMappedOnItsOwn) != 0;
}

std::size_t page_size() noexcept {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Zeroes what a block that glibc mapped on its own keeps past `size` after a
// shrinking realloc: the rest of the page where the new size ends is
// written, and any whole page past it (glibc keeps one when the new end
// falls a few bytes short of a page boundary, and all of the block when it
// could not remap it) is handed back to the kernel, which maps a zeroed page
// in its place at the next touch, so that no untouched page of a large
// sparse block becomes resident. The pages that glibc unmapped are gone with
// the mapping.
void wipe_what_a_mapped_block_keeps(void* block, std::size_t size, std::size_t usable) noexcept {
  if (usable <= size) return;
  const std::uintptr_t page = page_size();
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(block) + size;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + usable;
  const std::uintptr_t first_whole_page = (from + page - 1) & ~(page - 1);
  const std::uintptr_t past_whole_pages = end & ~(page - 1);
  if (first_whole_page >= past_whole_pages) {
    explicit_bzero(reinterpret_cast<void*>(from), end - from);
    return;
  }
  explicit_bzero(reinterpret_cast<void*>(from), first_whole_page - from);
  void* const pages = reinterpret_cast<void*>(first_whole_page);
  if (madvise(pages, past_whole_pages - first_whole_page, MADV_DONTNEED) != 0) {
    explicit_bzero(pages, past_whole_pages - first_whole_page);  // locked pages, say
  }
  explicit_bzero(reinterpret_cast<void*>(past_whole_pages), end - past_whole_pages);
}

// Zeroes what a block held, but for the allocator's own words at its start.
void wipe_past_the_allocator_words(void* block, std::size_t usable) noexcept {
  if (usable > kAllocatorWords) {
    explicit_bzero(static_cast<char*>(block) + kAllocatorWords, usable - kAllocatorWords);
  }
}

bool is_power_of_two(std::size_t n) noexcept {
  return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

namespace quillory::platform::linux_backend {

FreedMemoryWipe freed_memory_wipe() noexcept {
  return allocator().wipes ? FreedMemoryWipe::ByFree : FreedMemoryWipe::None;
}

std::size_t bytes_that_free_leaves() noexcept {
  return allocator().wipes ? kAllocatorWords : 0;
}

}  // namespace quillory::platform::linux_backend

// Each function below hands the block to the next allocator's function of
// the same kind; those that not every allocator defines (reallocarray,
// aligned_alloc, posix_memalign, valloc, pvalloc) are built on its memalign
// and realloc, so that no block of the process comes from the C library's
// own while another allocator serves the rest.
extern "C" {

void* malloc(std::size_t size) noexcept {
  return allocator().malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  return allocator().calloc(count, size);
}

void free(void* block) noexcept {
  const NextAllocator& next = allocator();
  if (block != nullptr && next.wipes && !mapped_on_its_own(block)) {
    wipe_past_the_allocator_words(block, next.usable_size(block));
  }
  next.free(block);
}

void* realloc(void* block, std::size_t size) noexcept {
  const NextAllocator& next = allocator();
  if (!next.wipes) return next.realloc(block, size);
  if (block == nullptr) return next.malloc(size);
  if (size == 0) {  // the C library's realloc frees the block and answers null
    free(block);
    return nullptr;
  }
  const std::size_t usable = next.usable_size(block);
  if (mapped_on_its_own(block)) {
    // The C library moves, grows or shrinks a mapped block by remapping its
    // pages (or copies it and unmaps it): nothing of it goes to a block that
    // the allocator hands out again. A shrunk block keeps the pages that its
    // new size needs, and what they held past that size, which is wiped
    // here; the pages given up are unmapped.
    void* kept = next.realloc(block, size);
    if (kept != nullptr && size < usable) wipe_what_a_mapped_block_keeps(kept, size, next.usable_size(kept));
    return kept;
  }
  if (size <= usable) {
    // A shrinking block stays where it is (or its pages are remapped, never
    // copied): only the tail it gives up needs the wipe.
    explicit_bzero(static_cast<char*>(block) + size, usable - size);
    return next.realloc(block, size);
  }
  // Growing in place is not offered; the C library would otherwise move the
  // block itself and free the old one unwiped.
  void* grown = next.malloc(size);
  if (grown == nullptr) return nullptr;  // the old block stays valid
  memcpy(grown, block, usable);
  free(block);
  return grown;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return allocator().memalign(alignment, size);
}

// As the C library has it: a power of two, or EINVAL.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (!is_power_of_two(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return allocator().memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || !is_power_of_two(alignment / sizeof(void*))) return EINVAL;
  void* aligned = allocator().memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  return allocator().memalign(page_size(), size);
}

// A whole number of pages (one for none).
void* pvalloc(std::size_t size) noexcept {
  const std::size_t page = page_size();
  std::size_t rounded = 0;
  if (__builtin_add_overflow(size, page - 1, &rounded)) {
    errno = ENOMEM;
    return nullptr;
  }
  rounded &= ~(page - 1);
  return allocator().memalign(page, rounded == 0 ? page : rounded);
}

std::size_t malloc_usable_size(void* block) noexcept {
  return block == nullptr ? 0 : allocator().usable_size(block);
}

}  // extern "C"

#endif
