#include "platform/linux/freed_memory_wipe.h"

#include <JavaScriptCore/JSStringRef.h>

#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

// WebKit's allocator uses the system allocator in a process whose
// environment holds this variable when the allocator starts, which happens
// in the constructors of WebKit's libraries, before `main`. The value marks
// the switch as the program's own.
constexpr char kSystemAllocatorSwitch[] = "Malloc";
constexpr char kSwitchValue[] = "quillory";
constexpr char kSwitchEntry[] = "Malloc=quillory";

// Starts the program again, in the same process, with the switch in its
// environment. A variable set here would not last: the C library sets the
// environment back to the one the process started with when it starts
// itself, after this runs and before the libraries' constructors. When the
// program cannot be started again it goes on without the switch.
// The C library's own view of the environment is not set up yet here.
void start_again_with_system_allocator(int, char** argv, char** environment) {
  if (environment == nullptr) return;
  constexpr std::size_t kPrefix = sizeof kSystemAllocatorSwitch - 1;
  std::size_t count = 0;
  for (; environment[count] != nullptr; ++count) {
    const char* entry = environment[count];
    bool is_switch = strncmp(entry, kSystemAllocatorSwitch, kPrefix) == 0 && entry[kPrefix] == '=';
    if (is_switch) return;  // the user's own, or set below
  }
  auto** with_switch = static_cast<char**>(malloc((count + 2) * sizeof(char*)));
  if (with_switch == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) with_switch[i] = environment[i];
  with_switch[count] = const_cast<char*>(kSwitchEntry);
  with_switch[count + 1] = nullptr;
  execve("/proc/self/exe", argv, with_switch);
  free(with_switch);
}

}  // namespace

// Functions in an executable's preinit array run before the constructors of
// any library it loads.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const start_again_before_libraries_start)(
    int, char**, char**) = start_again_with_system_allocator;

namespace quillory::platform::linux_backend {

bool keep_web_processes_on_their_allocator() noexcept {
  const char* value = getenv(kSystemAllocatorSwitch);
  if (value == nullptr || strcmp(value, kSwitchValue) != 0) return false;
  // WebKit's allocator reads the switch at its first allocation, which
  // WebKit's own library makes while it starts, but only where that library
  // is loaded; a string of JavaScriptCore's makes sure it has been read.
  JSStringRelease(JSStringCreateWithUTF8CString("switch"));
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
