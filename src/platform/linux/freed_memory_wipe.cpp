#include "platform/linux/freed_memory_wipe.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <cstddef>

namespace {

// WebKit's allocator uses the system allocator in a process whose
// environment holds this variable when the allocator starts, which happens
// in the constructors of WebKit's libraries, before `main`.
constexpr char kSystemAllocatorSwitch[] = "Malloc";

bool switch_set_here = false;

void ask_web_engine_for_system_allocator(int, char**, char**) {
  if (getenv(kSystemAllocatorSwitch) != nullptr) return;  // the user's own
  switch_set_here = setenv(kSystemAllocatorSwitch, "1", 0) == 0;
}

}  // namespace

// Functions in an executable's preinit array run before the constructors of
// any library it loads.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const ask_before_libraries_start)(
    int, char**, char**) = ask_web_engine_for_system_allocator;

namespace quillory::platform::linux_backend {

bool keep_web_processes_on_their_allocator() noexcept {
  if (!switch_set_here) return false;
  switch_set_here = false;
  return unsetenv(kSystemAllocatorSwitch) == 0;
}

}  // namespace quillory::platform::linux_backend

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer's allocator fills a freed block with zeros, up to the
// size given here: the largest it reads (a 32-bit count; a larger number
// turns the fill off without a word).
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=2147483647:free_fill_byte=0";
}

#elif !defined(__SANITIZE_THREAD__)

// The C library's allocator under names that no other library replaces.
extern "C" {
void __libc_free(void* block);
void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

extern "C" void free(void* block) noexcept {
  if (block != nullptr) explicit_bzero(block, malloc_usable_size(block));
  __libc_free(block);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return __libc_malloc(size);
  if (size == 0) {  // the C library's realloc frees the block and answers null
    free(block);
    return nullptr;
  }
  std::size_t usable = malloc_usable_size(block);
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

extern "C" void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

#endif
