#include "clipboard/clear_thread.h"

#include <pthread.h>

#include <system_error>

namespace quillory::clipboard {

std::optional<std::thread> start_system_thread(std::function<void()> body) noexcept {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void name_current_thread(const char* name) noexcept {
  // Fails only for names over 15 characters; a missing name is harmless.
  (void)pthread_setname_np(pthread_self(), name);
}

}  // namespace quillory::clipboard
