/*
 * Wraps glibc's mallopt settings and malloc_trim; a setting counts as applied only when mallopt
 * returns 1.
 */
#include "platform/linux/malloc_arenas.h"

#include <malloc.h>

namespace quillory::platform::linux_backend {

bool use_one_malloc_arena() noexcept {
  return ::mallopt(M_ARENA_MAX, 1) == 1;
}

bool keep_freed_memory_for_reuse() noexcept {
  constexpr int kFreeHeapKept = 1 << 30;
  const bool never_mapped = ::mallopt(M_MMAP_MAX, 0) == 1;
  const bool kept = ::mallopt(M_TRIM_THRESHOLD, kFreeHeapKept) == 1;
  // Both settings are tried even when the first is refused; true needs both.
  return never_mapped && kept;
}

void release_kept_memory() noexcept {
  static_cast<void>(::malloc_trim(0));
}

}  // namespace quillory::platform::linux_backend
