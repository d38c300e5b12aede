/*
 * Writes the message and a newline to standard error, flushes it, then aborts without unwinding.
 */
#include "lib/startup_failure.h"

#include <cstdio>
#include <cstdlib>

namespace quillory::lib {

void fail_startup(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quillory::lib
