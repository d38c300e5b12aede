// The process's entry function: makes the platform services of this machine
// and hands them to start-up, which never returns.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/startup.h"
#include "lib/startup_failure.h"
#include "platform/linux/crash_dumps.h"
#include "platform/linux/dbus_system_events.h"
#include "platform/linux/freed_memory_wipe.h"
#include "platform/linux/gtk_file_panels.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/gtk_pasteboard.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/malloc_arenas.h"
#include "platform/linux/process_name.h"
#include "platform/linux/system_clocks.h"
#include "platform/linux/system_random.h"
#include "platform/secure_bytes.h"
#include "platform/thread_task_pool.h"

#if QUILLORY_AUTOMATION
#include "lib/test_commands.h"
#endif

namespace {

// Asynchronous commands rarely overlap; key derivations dominate.
constexpr unsigned kWorkerThreads = 4;

// Once per kind, on standard error, before the window opens.
void warn(std::string_view what) {
  std::fprintf(stderr, "quillory: %.*s\n", static_cast<int>(what.size()), what.data());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillory;
  namespace backend = platform::linux_backend;
  // First, before any other process or thread starts: the web and network
  // processes inherit the core limit.
  if (!backend::keep_memory_out_of_crash_dumps()) {
    warn("crash dumps could not be turned off: a crash may write the program's memory to disk");
  }
  // Its own name, however it was started. A refusal leaves the kernel's.
  static_cast<void>(backend::name_process_after_program(argc > 0 ? argv[0] : nullptr));
  const bool webkit_on_the_heap = backend::send_webkit_allocator_to_the_heap();
  const backend::FreedMemoryWipe wipe = backend::freed_memory_wipe();
  if (wipe == backend::FreedMemoryWipe::None) {
    // A preloaded allocator serves the process, or a build under
    // ThreadSanitizer: the wiping buffers still wipe what they free.
    warn("freed memory is not wiped in this process: its allocator is not the C library's");
  } else if (!webkit_on_the_heap) {
    warn("the web engine keeps a heap of its own in this process: what it frees is not wiped");
  }
  // A refusal only costs speed.
  static_cast<void>(backend::use_one_malloc_arena());
  if (wipe == backend::FreedMemoryWipe::ByFree) {
    // Freed memory kept for reuse holds no secret only when it was wiped.
    static_cast<void>(backend::keep_freed_memory_for_reuse());
    // One wipe of each freed block: free's, which is certain here, and the
    // buffers' own of the first bytes that it leaves.
    leave_wipe_of_freed_blocks_to_free(backend::bytes_that_free_leaves());
  }

  backend::GtkShellOptions shell_options;
#if QUILLORY_AUTOMATION
  bool test_commands = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--automation") shell_options.automation = true;
    if (argument == "--test-commands") test_commands = true;
  }
#else
  // The shipped program has no command line (argv[0] named it above).
#endif

  backend::SystemRandom random;
  backend::GtkMainThread main_thread;
  backend::GtkPasteboard pasteboard;
  backend::GtkFilePanels file_chooser;
  backend::DbusSystemEvents system_events;
  backend::SteadyAwakeClock awake_clock;
  backend::SystemWallClock wall_clock;
  platform::ThreadTaskPool task_pool(kWorkerThreads);

  platform::FileChooser* chooser = &file_chooser;
  std::function<lib::CommandLayer(const std::string&, const lib::PlatformServices&)> wire_commands =
      [](const std::string& data_directory, const lib::PlatformServices& platform) {
        return lib::wire_command_layer(data_directory, platform);
      };
#if QUILLORY_AUTOMATION
  std::shared_ptr<lib::TestServices> test = lib::make_test_services();
  if (test_commands) {
    chooser = &lib::scripted_file_chooser(*test);
    wire_commands = [&test](const std::string& data_directory, const lib::PlatformServices& platform) {
      return lib::with_test_commands(
          lib::wire_command_layer(data_directory, platform, &lib::test_file_system(*test)), platform, *test);
    };
  }
#endif

  lib::StartupServices services{
      .home = lib::process_home_sources(),
      .make_shell = [&random, shell_options]() -> Result<std::unique_ptr<platform::Shell>, std::string> {
        auto shell = backend::GtkShell::create(random, shell_options);
        if (!shell) return err(shell.error());
        return std::unique_ptr<platform::Shell>(std::move(shell).value());
      },
      .system_events = system_events,
      .platform = {main_thread, pasteboard, *chooser, task_pool, awake_clock, wall_clock, random},
      .wire_commands = std::move(wire_commands),
      .fail = lib::fail_startup,
  };
  lib::run(services);
  return 0;
}
