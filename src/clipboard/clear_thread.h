// Starting and naming the clipboard's background thread: the only operating
// system calls of the clipboard logic.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace quillory::clipboard {

inline constexpr char kClearThreadName[] = "clipboard-clear";  // 15 characters: the Linux limit

// Starts `body` on a new thread with the library's default stack size;
// nullopt when the thread could not be created. Injectable so tests can make
// the start fail.
using ThreadStarter = std::function<std::optional<std::thread>(std::function<void()> body)>;

[[nodiscard]] std::optional<std::thread> start_system_thread(std::function<void()> body) noexcept;

// Names the calling thread as the system's tools show it; best effort.
void name_current_thread(const char* name) noexcept;

}  // namespace quillory::clipboard
