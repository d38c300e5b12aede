#include "platform/linux/malloc_arenas.h"

#include <malloc.h>

namespace quillory::platform::linux_backend {

bool use_one_malloc_arena() noexcept {
  return ::mallopt(M_ARENA_MAX, 1) == 1;
}

bool keep_freed_memory_for_reuse() noexcept {
  constexpr int kLargestHeapBlock = 32 << 20;  // the most glibc takes
  constexpr int kFreeHeapKept = 128 << 20;
  const bool mapped = ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1;
  const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, kFreeHeapKept) == 1;
  return mapped && trimmed;
}

}  // namespace quillory::platform::linux_backend
