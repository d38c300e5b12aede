// What the program's process frees comes back zeroed (freed_memory_wipe.h).
//
// Built twice, as the program is: once without the sanitizers, with the
// replaced free and realloc (and WebKit's allocator, which must go through
// them), and once under AddressSanitizer, whose own fill does the wipe. A
// plain program rather than GoogleTest, which the test tree builds with the
// sanitizers. The blocks are read back after they are freed or moved, as an
// attacker reading the process would: glibc's thread cache hands a freed
// block of one size back first, keeping its own two words in the first 16
// bytes.
#include <JavaScriptCore/JSStringRef.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/freed_memory_wipe.h"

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
constexpr char kChildArgument[] = "--report-switch";

void the_switch_for_webkit_is_set_before_main_and_taken_out_for_child_processes() {
  const char* value = std::getenv(kSwitch);
  check(value != nullptr, "the switch was not set before main");
  check(backend::keep_web_processes_on_their_allocator(), "the switch was not taken out");
  check(std::getenv(kSwitch) == nullptr, "the switch is still in the environment");
  check(!backend::keep_web_processes_on_their_allocator(), "the switch was taken out twice");
}

// In a child started with the user's own value of the switch.
int report_switch() {
  const char* value = std::getenv(kSwitch);
  bool kept = !backend::keep_web_processes_on_their_allocator() && value != nullptr &&
              std::strcmp(std::getenv(kSwitch), "the user's") == 0;
  return kept ? 0 : 1;
}

void a_switch_the_user_set_stays() {
  pid_t child = fork();
  if (child == 0) {
    char argument0[] = "/proc/self/exe";
    char argument1[sizeof kChildArgument];
    std::memcpy(argument1, kChildArgument, sizeof kChildArgument);
    char* arguments[] = {argument0, argument1, nullptr};
    char user_switch[] = "Malloc=the user's";
    char* environment[] = {user_switch, nullptr};
    execve("/proc/self/exe", arguments, environment);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the user's own switch was changed or taken out");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) return report_switch();

  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
    {"the switch for WebKit is set before main and taken out for child processes",
     the_switch_for_webkit_is_set_before_main_and_taken_out_for_child_processes},
    {"a switch the user set stays", a_switch_the_user_set_stays},
    {"a freed block is zeroed", a_freed_block_is_zeroed},
#if !defined(__SANITIZE_ADDRESS__)
    {"a block that realloc moves is zeroed where it was", a_block_that_realloc_moves_is_zeroed_where_it_was},
    {"a shrinking realloc zeroes the tail it gives up", a_shrinking_realloc_zeroes_the_tail_it_gives_up},
    {"realloc keeps the C library's contract", realloc_keeps_the_c_library_contract},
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
