// Preloaded into the program by process_start_test.py: frees one block twice
// four seconds after the program has started, as a fault in the program or
// in one of its libraries would. The C library must stop the process at the
// second free.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kSecondsAfterStart = 4;
constexpr std::size_t kBlockSize = 40;  // a size the C library's thread cache keeps

void* free_one_block_twice(void*) {
  sleep(kSecondsAfterStart);
  void* volatile block = std::malloc(kBlockSize);
  std::memset(block, 0x5A, kBlockSize);
  std::free(block);
  std::free(block);
  return nullptr;
}

[[gnu::constructor]] void start_the_fault() {
  // The fault is the program's own: the web and network processes that it
  // starts do not inherit the library.
  unsetenv("LD_PRELOAD");
  pthread_t thread;
  if (pthread_create(&thread, nullptr, free_one_block_twice, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
