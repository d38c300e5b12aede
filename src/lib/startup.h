// Start-up: the whole of the native program's beginning. run() computes the
// data directory, has the shell made (with its per-start call key), creates
// the application state with the command layer, registers the three lock
// hooks and the command handler, builds the application configuration on a
// thread of its own with an 8 MiB stack, and hands control to the shell's
// event loop, which ends the process when the application quits.
//
// Every failure writes its message and ends the process at once (through
// `fail`, which never returns):
//   no home directory        "home directory is unavailable: HomeUnavailable"
//   no randomness for the shell's call key: the shell's own message
//   no configuration thread  "unable to create thread with 8MiB stack: <reason>"
//   the shell cannot run     "error while running the application: <reason>"
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/command_wiring.h"
#include "lib/data_directory.h"
#include "lib/lock_hooks.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/system_events.h"

namespace quillory::lib {

struct StartupServices {
  HomeSources home;
  // Makes the shell with its defaults; fails with the shell's message.
  std::function<Result<std::unique_ptr<platform::Shell>, std::string>()> make_shell;
  platform::SystemEvents& system_events;
  PlatformServices platform;
  std::function<CommandLayer(const std::string&, const PlatformServices&)> wire_commands;
  std::function<void(std::string_view)> fail;  // must not return
};

// What start-up made, alive for as long as the program runs.
struct Application {
  std::unique_ptr<platform::Shell> shell;
  CommandLayer commands;
  std::unique_ptr<LockHooks> hooks;
};

// Called once, on the main thread. A real shell ends the process when the
// application quits, so this returns only when the shell's run returns
// without a failure (a shell for tests); it then hands back what it made.
std::unique_ptr<Application> run(StartupServices& services);

inline constexpr std::size_t kConfigurationStackSize = 8 * 1024 * 1024;

// Runs `job` on a new thread with a stack of `stack_size` bytes and waits for
// it to end; fails with the system's reason when the thread cannot start.
[[nodiscard]] Result<void, std::string> run_on_thread_with_stack(std::size_t stack_size,
                                                                 const std::function<void()>& job);

}  // namespace quillory::lib
