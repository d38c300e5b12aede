#include "platform/linux/crash_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillory::platform::linux_backend {

bool keep_memory_out_of_crash_dumps() noexcept {
  // The limit reaches the processes started from here, which the kernel
  // makes dumpable again when they start; the flag covers a dump that the
  // kernel pipes to a crash reporter, which a limit of 0 need not stop.
  const struct rlimit none = {0, 0};
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  const bool not_dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && not_dumpable;
}

}  // namespace quillory::platform::linux_backend
