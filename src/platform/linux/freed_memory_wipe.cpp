#include "platform/linux/freed_memory_wipe.h"

#include <JavaScriptCore/JSStringRef.h>

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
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
}  // namespace quillory::platform::linux_backend

#elif defined(__SANITIZE_THREAD__)

namespace quillory::platform::linux_backend {
FreedMemoryWipe freed_memory_wipe() noexcept {
  return FreedMemoryWipe::None;
}
}  // namespace quillory::platform::linux_backend

#else

// The C library's allocator under its own names, which no other library
// defines. aligned_alloc, posix_memalign, reallocarray and
// malloc_usable_size have none: the first three are built here on these,
// and the size of a block is looked up in the C library itself.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

using UsableSize = std::size_t (*)(void*);

// The C library's malloc_usable_size, or null while it is not known (then
// blocks are freed without the wipe). Set once, before any thread starts.
std::atomic<UsableSize> c_library_usable_size{nullptr};

// Looked up in the C library's own symbols: the name in the global scope is
// this program's (below), and the next one may be another allocator's.
UsableSize find_c_library_usable_size() noexcept {
  void* c_library = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
  if (c_library == nullptr) return nullptr;
  return reinterpret_cast<UsableSize>(dlsym(c_library, "malloc_usable_size"));
}

// Runs after the libraries' constructors, before `main`: what they free is
// not wiped (nothing of the program's own exists yet). Not earlier: the
// loader would start the C library from here, before its own start, with no
// environment.
[[gnu::constructor]] void look_up_the_c_library_usable_size() {
  c_library_usable_size.store(find_c_library_usable_size(), std::memory_order_release);
}

bool is_power_of_two(std::size_t n) noexcept {
  return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

namespace quillory::platform::linux_backend {
FreedMemoryWipe freed_memory_wipe() noexcept {
  const bool known = c_library_usable_size.load(std::memory_order_acquire) != nullptr;
  return known ? FreedMemoryWipe::ByFree : FreedMemoryWipe::None;
}
}  // namespace quillory::platform::linux_backend

extern "C" {

void* malloc(std::size_t size) noexcept {
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  return __libc_calloc(count, size);
}

void free(void* block) noexcept {
  const UsableSize c_library = c_library_usable_size.load(std::memory_order_acquire);
  if (block != nullptr && c_library != nullptr) explicit_bzero(block, c_library(block));
  __libc_free(block);
}

void* realloc(void* block, std::size_t size) noexcept {
  const UsableSize c_library = c_library_usable_size.load(std::memory_order_acquire);
  if (c_library == nullptr) return __libc_realloc(block, size);
  if (block == nullptr) return __libc_malloc(size);
  if (size == 0) {  // the C library's realloc frees the block and answers null
    free(block);
    return nullptr;
  }
  const std::size_t usable = c_library(block);
  if (size <= usable) {
    // A shrinking block stays where it is (or its pages are remapped, never
    // copied): only the tail it gives up needs the wipe.
    explicit_bzero(static_cast<char*>(block) + size, usable - size);
    return __libc_realloc(block, size);
  }
  // Growing in place is not offered; the C library would otherwise move the
  // block itself and free the old one unwiped.
  void* grown = __libc_malloc(size);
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
  return __libc_memalign(alignment, size);
}

// As the C library has it: a power of two, or EINVAL.
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (!is_power_of_two(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || !is_power_of_two(alignment / sizeof(void*))) return EINVAL;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  return __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept {
  return __libc_pvalloc(size);
}

std::size_t malloc_usable_size(void* block) noexcept {
  UsableSize c_library = c_library_usable_size.load(std::memory_order_acquire);
  if (c_library == nullptr) c_library = find_c_library_usable_size();  // only while the program starts
  return block == nullptr || c_library == nullptr ? 0 : c_library(block);
}

}  // extern "C"

#endif
