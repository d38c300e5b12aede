#include "platform/linux/malloc_arenas.h"

#include <malloc.h>

namespace quillory::platform::linux_backend {

bool use_one_malloc_arena() noexcept {
  return ::mallopt(M_ARENA_MAX, 1) == 1;
}

}  // namespace quillory::platform::linux_backend
