// Where start-up meets the command layer: the one function that creates the
// application state and hands back the command handler and the lock actions
// over it. Everything else of start-up depends only on what it returns.
#pragma once

#include <memory>
#include <string>

#include "lib/lock_hooks.h"
#include "platform/awake_clock.h"
#include "platform/file_chooser.h"
#include "platform/file_sys.h"
#include "platform/main_thread.h"
#include "platform/pasteboard.h"
#include "platform/random_source.h"
#include "platform/shell.h"
#include "platform/task_pool.h"
#include "platform/wall_clock.h"

namespace quillory::commands {
class AppState;
class AppContext;
}  // namespace quillory::commands

namespace quillory::lib {

// The platform services the commands may use, made once by the process's
// entry function and alive until the process ends.
struct PlatformServices {
  platform::MainThread& main_thread;
  platform::Pasteboard& pasteboard;
  platform::FileChooser& file_chooser;
  platform::TaskPool& task_pool;
  platform::AwakeClock& awake_clock;
  platform::WallClock& wall_clock;
  platform::RandomSource& random;
};

struct CommandLayer {
  // Takes a call (true) or leaves it to the shell's "not found" (false).
  platform::Shell::CommandHandler handler;
  LockActions lock_actions;
  // The application state and whatever else the commands keep: start-up
  // holds it for the life of the process.
  std::shared_ptr<void> owner;
  // The state and context the handler serves, both kept by `owner`; only the
  // test commands of the automation build look at them.
  commands::AppState* state = nullptr;
  commands::AppContext* context = nullptr;
};

// Creates the one application state for `data_directory`, with its session,
// pending-import and pending-restore slots empty, and the command layer over
// it. Called once by start-up. The commands use the system's files, or
// `files` where given (the test commands' seam, alive as long as the layer).
[[nodiscard]] CommandLayer wire_command_layer(const std::string& data_directory,
                                              const PlatformServices& services,
                                              platform::FileSys* files = nullptr);

}  // namespace quillory::lib
