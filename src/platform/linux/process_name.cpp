/*
 * Sets the process name to the last path component of argv[0] through prctl PR_SET_NAME.
 */
#include "platform/linux/process_name.h"

#include <sys/prctl.h>

#include <cstring>

namespace quillory::platform::linux_backend {

bool name_process_after_program(const char* program_path) noexcept {
  if (program_path == nullptr) return false;
  const char* slash = std::strrchr(program_path, '/');
  const char* name = slash == nullptr ? program_path : slash + 1;
  // A path that ends in a slash leaves an empty name, which is refused rather than set.
  if (*name == '\0') return false;
  return prctl(PR_SET_NAME, name, 0, 0, 0) == 0;
}

}  // namespace quillory::platform::linux_backend
