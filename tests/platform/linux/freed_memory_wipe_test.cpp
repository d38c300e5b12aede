// What the program's process frees comes back zeroed (freed_memory_wipe.h).
//
// Built twice, as the program is: once without the sanitizers, with the
// replaced allocator family (and WebKit's allocator, which must go through
// it), and once under AddressSanitizer, whose own fill does the wipe. A
// plain program rather than GoogleTest, which the test tree builds with the
// sanitizers. The blocks are read back after they are freed or moved, as an
// attacker reading the process would: glibc's thread cache hands a freed
// block of one size back first, keeping its own two words in the first 16
// bytes.
#include <JavaScriptCore/JSStringRef.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/freed_memory_wipe.h"
#include "platform/secure_bytes.h"

// Reading a block after it is freed is what this test does on purpose.
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Walloc-size-larger-than="

namespace {

namespace backend = quillory::platform::linux_backend;

constexpr unsigned char kSecretByte = 0xA5;
constexpr std::size_t kAllocatorWords = 16;  // the cache's link and key in a freed block

int failures = 0;

void check(bool condition, const std::string& what) {
  if (!condition) {
    ++failures;
    std::printf("  FAILED: %s\n", what.c_str());
  }
}

// Reads memory that the program no longer owns, as the sanitizer would not
// allow.
[[gnu::no_sanitize_address, gnu::noinline]] std::size_t secret_bytes_in(const void* block, std::size_t from,
                                                                        std::size_t to) {
  const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(block);
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (bytes[i] == kSecretByte) ++count;
  }
  return count;
}

void* secret_block(std::size_t size) {
  void* block = std::malloc(size);
  std::memset(block, kSecretByte, size);
  return block;
}

void a_freed_block_is_zeroed() {
  constexpr std::size_t kSize = 256;
  void* block = secret_block(kSize);
  std::free(block);
  check(secret_bytes_in(block, kAllocatorWords, kSize) == 0, "a freed block keeps its bytes");
}

#if !defined(__SANITIZE_ADDRESS__)

void a_block_that_realloc_moves_is_zeroed_where_it_was() {
  constexpr std::size_t kSize = 256;
  void* block = secret_block(kSize);
  void* neighbour = std::malloc(kSize);  // so the block cannot grow where it is
  void* grown = std::realloc(block, 64 * 1024);
  check(grown != nullptr && grown != block, "realloc did not move the block");
  check(secret_bytes_in(grown, 0, kSize) == kSize, "realloc lost the contents");
  void* again = std::malloc(kSize);
  check(again == block, "the allocator did not hand the old block back");
  check(secret_bytes_in(again, kAllocatorWords, kSize) == 0, "the old block keeps its bytes");
  std::free(again);
  std::free(grown);
  std::free(neighbour);
}

void a_shrinking_realloc_zeroes_the_tail_it_gives_up() {
  constexpr std::size_t kSize = 1024;
  constexpr std::size_t kKept = 64;
  void* block = secret_block(kSize);
  void* neighbour = std::malloc(kSize);
  void* shrunk = std::realloc(block, kKept);
  check(shrunk == block, "a shrinking realloc moved the block");
  check(secret_bytes_in(shrunk, 0, kKept) == kKept, "a shrinking realloc lost the contents");
  // The tail is a free block of its own now, headed by the allocator's words.
  check(secret_bytes_in(shrunk, kKept + 2 * kAllocatorWords, kSize) == 0, "the tail keeps its bytes");
  std::free(shrunk);
  std::free(neighbour);
}

void realloc_keeps_the_c_library_contract() {
  void* fresh = std::realloc(nullptr, 32);
  check(fresh != nullptr, "realloc of null allocates nothing");
  errno = 0;
  void* freed = std::realloc(fresh, 0);
  check(freed == nullptr, "realloc to size 0 answers a block");

  void* block = secret_block(64);
  errno = 0;
  void* overflow = reallocarray(block, static_cast<std::size_t>(-1) / 2, 4);
  check(overflow == nullptr && errno == ENOMEM, "reallocarray does not refuse a size that overflows");
  check(secret_bytes_in(block, 0, 64) == 64, "a refused reallocarray touched the block");
  void* array = reallocarray(block, 100, 8);
  check(array != nullptr && secret_bytes_in(array, 0, 64) == 64, "reallocarray lost the contents");
  std::free(array);
}

// WebKit's allocator answers from the C library's heap, so what it frees
// goes through the replaced free.
void webkit_allocates_from_the_c_library() {
  constexpr std::size_t kCharacters = 1 << 20;
  std::vector<JSChar> text(kCharacters, u'x');
  struct mallinfo2 before = mallinfo2();
  JSStringRef string = JSStringCreateWithCharacters(text.data(), kCharacters);
  struct mallinfo2 after = mallinfo2();
  std::size_t grown = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
  check(grown >= kCharacters * sizeof(JSChar),
        "a JavaScriptCore string did not come from the C library's heap");
  JSStringRelease(string);
}

#endif

constexpr char kSwitch[] = "Malloc";
constexpr char kUserSwitchChild[] = "--report-switch";
constexpr char kAllocatingChild[] = "--allocate";
constexpr char kAnotherAllocatorChild[] = "--another-allocator";
constexpr char kFreeTwiceChild[] = "--free-twice=";
constexpr char kHeapBlocksChild[] = "--heap-blocks-under-a-raised-threshold";
constexpr char kMappedReallocChild[] = "--mapped-blocks-reallocated";

bool environment_names(const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return true;
  }
  return false;
}

struct ChildEnd {
  int status = 0;      // as waitpid gives it
  std::string errors;  // its standard error
};

// Runs this program again with `argument`, in `environment` plus the
// process's own.
ChildEnd run_child(const char* argument, std::vector<std::string> environment) {
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  int error_pipe[2];
  if (pipe(error_pipe) != 0) return {.status = -1, .errors = "no pipe"};
  pid_t child = fork();
  if (child == 0) {
    dup2(error_pipe[1], STDERR_FILENO);
    close(error_pipe[0]);
    close(error_pipe[1]);
    std::vector<char*> variables;
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string child_argument = argument;
    char* arguments[] = {self.data(), child_argument.data(), nullptr};
    execve("/proc/self/exe", arguments, variables.data());
    _exit(127);
  }
  close(error_pipe[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t got; (got = read(error_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    end.errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(error_pipe[0]);
  waitpid(child, &end.status, 0);
  return end;
}

bool child_succeeds(const char* argument, std::vector<std::string> environment) {
  const ChildEnd end = run_child(argument, std::move(environment));
  if (!(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)) std::printf("%s", end.errors.c_str());
  return WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
}

// First of all in main, as in the program.
void webkit_is_sent_to_the_heap_without_the_environment() {
  check(!environment_names(kSwitch), "the switch is in the environment");
  check(backend::send_webkit_allocator_to_the_heap(), "WebKit's allocator has a heap of its own");
  check(!environment_names(kSwitch), "the switch is in the environment");
  check(std::getenv(kSwitch) == nullptr, "getenv still answers the switch");
}

// In a child started with the user's own value of the switch.
int report_switch() {
  bool before = std::getenv(kSwitch) != nullptr && std::strcmp(std::getenv(kSwitch), "the user's") == 0;
  bool switched = backend::send_webkit_allocator_to_the_heap();
  bool after = std::getenv(kSwitch) != nullptr && std::strcmp(std::getenv(kSwitch), "the user's") == 0;
  return before && switched && after ? 0 : 1;
}

void a_switch_the_user_set_stays() {
  check(child_succeeds(kUserSwitchChild, {"Malloc=the user's"}),
        "the user's own switch was changed or taken out");
}

// getenv is the program's own: it answers as the C library's does.
void getenv_answers_as_the_c_library_does() {
  check(setenv("QUILLORY_TEST_NAME", "value", 1) == 0 && setenv("QUILLORY_TEST_EMPTY", "", 1) == 0,
        "setenv failed");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"QUILLORY_TEST_NAME", "value"},
      {"QUILLORY_TEST_EMPTY", ""},
      {"QUILLORY_TEST_NAM", nullptr},
      {"QUILLORY_TEST_NAMES", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, expected] : cases) {
    const char* value = std::getenv(name);
    bool same =
        expected == nullptr ? value == nullptr : value != nullptr && std::strcmp(value, expected) == 0;
    check(same, std::string("getenv(\"") + name + "\") answered " + (value ? value : "nothing"));
  }
  check(unsetenv("QUILLORY_TEST_NAME") == 0 && std::getenv("QUILLORY_TEST_NAME") == nullptr,
        "an unset variable is still answered");
}

#if !defined(__SANITIZE_ADDRESS__)

constexpr std::size_t kKindSize = 512;

// Every way the program's functions hand out a block.
std::vector<std::pair<const char*, std::function<void*()>>> kinds_of_block() {
  return {
      {"malloc", [] { return std::malloc(kKindSize); }},
      {"calloc", [] { return std::calloc(kKindSize / 8, 8); }},
      {"realloc of null", [] { return std::realloc(nullptr, kKindSize); }},
      {"reallocarray of null", [] { return reallocarray(nullptr, kKindSize / 8, 8); }},
      {"memalign", [] { return memalign(64, kKindSize); }},
      {"aligned_alloc", [] { return std::aligned_alloc(256, kKindSize); }},
      {"posix_memalign",
       [] {
         void* block = nullptr;
         return posix_memalign(&block, 128, kKindSize) == 0 ? block : nullptr;
       }},
      {"valloc", [] { return valloc(kKindSize); }},
      {"pvalloc", [] { return pvalloc(kKindSize); }},
  };
}

// Every way of asking for a block gives one that free wipes, and that the
// C library's malloc_usable_size measures.
void every_kind_of_block_is_zeroed_when_freed() {
  for (const auto& [kind, allocate] : kinds_of_block()) {
    void* block = allocate();
    check(block != nullptr, std::string(kind) + " gave no block");
    if (block == nullptr) continue;
    check(malloc_usable_size(block) >= kKindSize, std::string(kind) + ": the usable size is short");
    std::memset(block, kSecretByte, kKindSize);
    std::free(block);
    check(secret_bytes_in(block, kAllocatorWords, kKindSize) == 0,
          std::string(kind) + ": the freed block keeps its bytes");
  }
}

void aligned_allocations_keep_the_c_library_contract() {
  for (std::size_t alignment : {16UL, 64UL, 4096UL, 65536UL}) {
    void* aligned = std::aligned_alloc(alignment, 100);
    check(aligned != nullptr && reinterpret_cast<std::uintptr_t>(aligned) % alignment == 0,
          "aligned_alloc missed alignment " + std::to_string(alignment));
    std::free(aligned);
    void* posix = nullptr;
    check(posix_memalign(&posix, alignment, 100) == 0 &&
              reinterpret_cast<std::uintptr_t>(posix) % alignment == 0,
          "posix_memalign missed alignment " + std::to_string(alignment));
    std::free(posix);
  }
  for (std::size_t alignment : {0UL, 3UL, 24UL}) {
    errno = 0;
    check(std::aligned_alloc(alignment, 100) == nullptr && errno == EINVAL,
          "aligned_alloc took alignment " + std::to_string(alignment));
  }
  for (std::size_t alignment : {0UL, 4UL, 24UL}) {  // 4: not a multiple of a pointer's size
    void* block = nullptr;
    check(posix_memalign(&block, alignment, 100) == EINVAL && block == nullptr,
          "posix_memalign took alignment " + std::to_string(alignment));
  }
  check(malloc_usable_size(nullptr) == 0, "the usable size of null is not 0");
}

// What the wiping buffers held is gone once they free it, whether they wipe
// it themselves or leave it (but for its first bytes) to free.
void wiping_buffers_leave_nothing() {
  constexpr std::size_t kSize = 4096;
  const std::string secret(kSize, static_cast<char>(kSecretByte));
  const std::vector<std::pair<const char*, std::function<const void*()>>> buffers = {
      {"a SecureText destroyed",
       [&] {
         auto text = std::make_unique<quillory::SecureText>(secret);
         const void* bytes = text->data();
         text.reset();
         return bytes;
       }},
      {"a SecureText grown",
       [&] {
         quillory::SecureText text(secret);
         const void* bytes = text.data();
         text.reserve(16 * kSize);
         return bytes;
       }},
      {"SecureBytes destroyed",
       [&] {
         auto bytes = std::make_unique<quillory::SecureBytes>(quillory::secure_bytes_from(secret));
         const void* data = bytes->data();
         bytes.reset();
         return data;
       }},
  };
  for (const auto& [buffer, release] : buffers) {
    const void* freed = release();
    check(secret_bytes_in(freed, kAllocatorWords, kSize) == 0, std::string(buffer) + " keeps its bytes");
  }
}

void a_wiping_buffer_that_leaves_its_wipe_to_free_leaves_nothing() {
  quillory::leave_wipe_of_freed_blocks_to_free(backend::bytes_that_free_leaves());
  wiping_buffers_leave_nothing();
}

// A block that the C library merges into the top of its heap keeps the first
// bytes that free leaves: the wiping buffers zero those themselves. The
// buffer is larger than any free block left by the cases before, so it is
// cut from the top of the heap and goes back there.
void a_wiping_buffer_freed_into_the_top_of_the_heap_leaves_nothing() {
  quillory::leave_wipe_of_freed_blocks_to_free(backend::bytes_that_free_leaves());
  constexpr std::size_t kSize = 96 * 1024;  // below the size the C library maps on its own
  auto bytes = std::make_unique<quillory::SecureBytes>(kSize, kSecretByte);
  const void* data = bytes->data();
  bytes.reset();
  check(secret_bytes_in(data, 0, kSize) == 0, "the buffer's first bytes are left on the heap");
}

// In a child under glibc's malloc debugging, which serves every block: its
// checks hold, and freed blocks are still wiped.
int allocate() {
  std::vector<void*> blocks;
  for (std::size_t size = 1; size < (1U << 20); size *= 3) blocks.push_back(std::malloc(size));
  for (void*& block : blocks) block = std::realloc(block, malloc_usable_size(block) * 2 + 1);
  for (void* block : blocks) std::free(block);
  // glibc's debugging library keeps the C library's blocks: still wiped.
  return backend::freed_memory_wipe() == backend::FreedMemoryWipe::ByFree ? 0 : 1;
}

// In a child with another allocator preloaded: that allocator serves every
// block, nothing is wiped by free, and the wiping buffers wipe themselves.
int serve_under_another_allocator() {
  check(backend::freed_memory_wipe() == backend::FreedMemoryWipe::None, "free still wipes");
  check(backend::bytes_that_free_leaves() == 0, "the buffers leave their wipe to free");
  if (backend::freed_memory_wipe() == backend::FreedMemoryWipe::ByFree) {  // as main does
    quillory::leave_wipe_of_freed_blocks_to_free(backend::bytes_that_free_leaves());
  }
  for (const auto& [kind, allocate] : kinds_of_block()) {
    void* block = allocate();
    check(block != nullptr && malloc_usable_size(block) >= kKindSize,
          std::string(kind) + " gave no usable block");
    void* grown = std::realloc(block, 64 * 1024);
    check(grown != nullptr, std::string(kind) + " could not grow");
    std::free(std::realloc(grown, 16));
  }
  wiping_buffers_leave_nothing();
  return failures == 0 ? 0 : 1;
}

void another_allocator_serves_the_whole_process() {
  for (const char* library : {"libtcmalloc_minimal.so.4", "libjemalloc.so.2"}) {
    const ChildEnd end = run_child(kAnotherAllocatorChild, {std::string("LD_PRELOAD=") + library});
    const bool served = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    check(served, std::string("under ") + library + " (scripts/setup --tests installs it): " + end.errors);
  }
}

// In a child: frees a block twice, as a fault of the program's or of a
// library would.
int free_twice(std::size_t size) {
  void* volatile block = std::malloc(size);
  std::memset(block, kSecretByte, size);
  std::free(block);
  std::free(block);
  return 0;
}

// The C library stops the process at the second free, as in any program:
// the wipe leaves the key that marks a block in its thread cache.
void a_block_freed_twice_stops_the_process_at_the_second_free() {
  for (std::size_t size : {1UL, 40UL, 1000UL}) {
    const ChildEnd end = run_child((std::string(kFreeTwiceChild) + std::to_string(size)).c_str(), {});
    const bool aborted = WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGABRT;
    check(
        aborted && end.errors.find("free(): double free detected in tcache 2") != std::string::npos,
        "a block of " + std::to_string(size) + " bytes freed twice did not stop the process: " + end.errors);
  }
}

void a_preloaded_debugging_allocator_changes_nothing() {
  check(child_succeeds(kAllocatingChild, {"LD_PRELOAD=libc_malloc_debug.so.0", "MALLOC_CHECK_=3"}),
        "the program did not run under glibc's malloc debugging");
}

// The largest resident size the process has had since the last reset, in
// bytes: what a wipe of a block's untouched pages would raise, even though
// the pages are gone again by the time free returns.
std::size_t peak_resident_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %zu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}

// Brings the peak down to what is resident now.
bool reset_peak_resident_bytes() {
  std::FILE* clear_refs = std::fopen("/proc/self/clear_refs", "w");
  if (clear_refs == nullptr) return false;
  const bool written = std::fputs("5", clear_refs) >= 0;
  return std::fclose(clear_refs) == 0 && written;
}

std::size_t mapped_bytes() {
  return mallinfo2().hblkhd;
}

// Above the largest size up to which glibc's own threshold rises (32 MiB),
// so glibc maps every such block on its own, whatever was freed before.
constexpr std::size_t kMappedSize = 64 << 20;
constexpr std::size_t kPage = 4096;

// A block that glibc maps on its own goes back to the kernel, which zeroes
// its pages before it hands them out again: free and realloc leave its
// pages alone. Wiped, the pages that were never touched would become
// resident, all at once: the peak would rise by the block's size.
void a_block_mapped_on_its_own_is_given_back_without_a_write() {
  const std::vector<std::pair<const char*, std::function<void*()>>> allocations = {
      {"malloc", [] { return std::malloc(kMappedSize); }},
      {"calloc", [] { return std::calloc(kMappedSize / kPage, kPage); }},
      {"aligned_alloc", [] { return std::aligned_alloc(64 * 1024, kMappedSize); }},
  };
  // Each gives the block back, or the block it became.
  const std::vector<std::pair<const char*, std::function<void*(void*)>>> releases = {
      {"free",
       [](void* block) {
         std::free(block);
         return nullptr;
       }},
      {"realloc to twice its size", [](void* block) { return std::realloc(block, 2 * kMappedSize); }},
      {"realloc to half its size", [](void* block) { return std::realloc(block, kMappedSize / 2); }},
      {"realloc to a small size", [](void* block) { return std::realloc(block, 100); }},
      {"realloc to size 0", [](void* block) { return std::realloc(block, 0); }},
  };
  for (const auto& [allocation, allocate] : allocations) {
    for (const auto& [release, give_back] : releases) {
      const std::string what = std::string(allocation) + ", then " + release;
      const std::size_t mapped_before = mapped_bytes();
      void* block = allocate();
      if (block == nullptr) {
        check(false, what + ": no block");
        continue;
      }
      check(mapped_bytes() >= mapped_before + kMappedSize, what + ": glibc did not map the block on its own");
      std::memset(block, kSecretByte, kAllocatorWords + 64);  // one page written, the rest untouched
      if (!reset_peak_resident_bytes()) {
        check(false, what + ": the peak resident size cannot be reset (/proc/self/clear_refs)");
        std::free(block);
        continue;
      }
      const std::size_t peak_before = peak_resident_bytes();
      void* kept = give_back(block);
      const std::size_t peak_after = peak_resident_bytes();
      check(peak_after < peak_before + kMappedSize / 4,
            what + " made " + std::to_string((peak_after - peak_before) >> 20) + " MiB resident");
      if (kept != nullptr) {
        check(secret_bytes_in(kept, 0, kAllocatorWords + 64) == kAllocatorWords + 64,
              what + " lost the contents");
      }
      std::free(kept);
    }
  }
}

// In a child: with glibc's threshold raised, large blocks come from the
// heap, where they are reused, and are wiped as the small ones are.
int free_heap_blocks_under_a_raised_threshold() {
  constexpr int kLargest = 32 << 20;  // the highest threshold glibc takes
  if (mallopt(M_MMAP_THRESHOLD, kLargest) != 1 || mallopt(M_TRIM_THRESHOLD, kLargest * 4) != 1) {
    check(false, "glibc did not take the raised thresholds");
    return 1;
  }
  for (std::size_t size : {24UL, 256UL, 200UL * 1024, 8UL << 20}) {
    const std::string what = "a heap block of " + std::to_string(size) + " bytes";
    const std::size_t mapped_before = mapped_bytes();
    void* block = secret_block(size);
    void* neighbour = std::malloc(64);  // keeps the block out of the top of the heap
    check(mapped_bytes() == mapped_before, what + " was mapped on its own");
    std::free(block);
    check(secret_bytes_in(block, kAllocatorWords, size) == 0, what + " keeps its bytes");
    std::free(neighbour);
  }
  return failures == 0 ? 0 : 1;
}

void a_heap_block_is_zeroed_whatever_its_size() {
  check(child_succeeds(kHeapBlocksChild, {}), "a large heap block kept its bytes");
}

// In a child, with glibc's threshold held at its first value (128 KiB; a
// mapped block freed would otherwise raise it): a block of 300,000 bytes is
// mapped on its own, and glibc's realloc remaps it, keeping the pages that
// the new size needs. What those pages hold past the new size must be gone;
// a block that grows keeps its contents. Prints what each size keeps.
int realloc_mapped_blocks() {
  constexpr std::size_t kOld = 300'000;
  if (mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1) {
    check(false, "glibc did not take the threshold");
    return 1;
  }
  // 8170: the new end falls a few bytes short of a page boundary, and glibc
  // keeps one more whole page past it.
  for (std::size_t size : {100UL, 4000UL, 4096UL, 5000UL, 8170UL, 150'000UL, 250'000UL, 600'000UL}) {
    const std::string what = std::to_string(kOld) + " -> " + std::to_string(size);
    const std::size_t mapped_before = mapped_bytes();
    void* block = secret_block(kOld);
    check(mapped_bytes() >= mapped_before + kOld, what + ": glibc did not map the block on its own");
    void* kept = std::realloc(block, size);
    if (kept == nullptr) {
      check(false, what + ": no block");
      continue;
    }
    const std::size_t usable = malloc_usable_size(kept);
    const std::size_t contents = std::min(size, kOld);
    check(secret_bytes_in(kept, 0, contents) == contents, what + " lost the contents");
    const std::size_t left = secret_bytes_in(kept, contents, usable);
    std::printf("  %s: %zu of the %zu usable bytes past the contents hold the old data\n", what.c_str(), left,
                usable - contents);
    check(left == 0, what + " keeps old data past the new size");
    std::free(kept);
  }
  return failures == 0 ? 0 : 1;
}

void a_shrinking_realloc_of_a_mapped_block_zeroes_the_tail_it_keeps() {
  const ChildEnd end = run_child(kMappedReallocChild, {});
  check(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0,
        "a mapped block kept old data past its new size");
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kUserSwitchChild) == 0) return report_switch();
#if !defined(__SANITIZE_ADDRESS__)
  if (argc > 1 && std::strcmp(argv[1], kAllocatingChild) == 0) return allocate();
  if (argc > 1 && std::strcmp(argv[1], kAnotherAllocatorChild) == 0) return serve_under_another_allocator();
  if (argc > 1 && std::strcmp(argv[1], kHeapBlocksChild) == 0)
    return free_heap_blocks_under_a_raised_threshold();
  if (argc > 1 && std::strcmp(argv[1], kMappedReallocChild) == 0) return realloc_mapped_blocks();
  if (argc > 1 && std::strncmp(argv[1], kFreeTwiceChild, std::strlen(kFreeTwiceChild)) == 0) {
    return free_twice(std::strtoul(argv[1] + std::strlen(kFreeTwiceChild), nullptr, 10));
  }
#endif

  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
    {"WebKit is sent to the heap without the environment",
     webkit_is_sent_to_the_heap_without_the_environment},
    {"a switch the user set stays", a_switch_the_user_set_stays},
    {"getenv answers as the C library does", getenv_answers_as_the_c_library_does},
    {"a freed block is zeroed", a_freed_block_is_zeroed},
#if !defined(__SANITIZE_ADDRESS__)
    {"every kind of block is zeroed when freed", every_kind_of_block_is_zeroed_when_freed},
    {"aligned allocations keep the C library's contract", aligned_allocations_keep_the_c_library_contract},
    {"a preloaded debugging allocator changes nothing", a_preloaded_debugging_allocator_changes_nothing},
    {"a wiping buffer that leaves its wipe to free leaves nothing",
     a_wiping_buffer_that_leaves_its_wipe_to_free_leaves_nothing},
    {"a wiping buffer freed into the top of the heap leaves nothing",
     a_wiping_buffer_freed_into_the_top_of_the_heap_leaves_nothing},
    {"a block freed twice stops the process at the second free",
     a_block_freed_twice_stops_the_process_at_the_second_free},
    {"another allocator serves the whole process", another_allocator_serves_the_whole_process},
    {"a block that realloc moves is zeroed where it was", a_block_that_realloc_moves_is_zeroed_where_it_was},
    {"a shrinking realloc zeroes the tail it gives up", a_shrinking_realloc_zeroes_the_tail_it_gives_up},
    {"realloc keeps the C library's contract", realloc_keeps_the_c_library_contract},
    {"a heap block is zeroed whatever its size", a_heap_block_is_zeroed_whatever_its_size},
    {"a block mapped on its own is given back without a write",
     a_block_mapped_on_its_own_is_given_back_without_a_write},
    {"a shrinking realloc of a mapped block zeroes the tail it keeps",
     a_shrinking_realloc_of_a_mapped_block_zeroes_the_tail_it_keeps},
    {"WebKit allocates from the C library", webkit_allocates_from_the_c_library},
#endif
  };
  int passed = 0;
  int failed = 0;
  for (const auto& [name, run] : cases) {
    int before = failures;
    run();
    bool ok = failures == before;
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", name);
    (ok ? passed : failed) += 1;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
