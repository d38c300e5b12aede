#include "lib/command_wiring.h"

#include <memory>
#include <utility>

#include "commands/app_context.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "platform/linux/fprintd_biometrics.h"
#include "platform/linux/fprintd_presence.h"
#include "platform/linux/malloc_arenas.h"
#include "platform/linux/no_biometrics.h"
#include "platform/linux/posix_file_sys.h"
#include "platform/linux/proc_boot_time.h"
#include "platform/linux/secret_service_keychain.h"

namespace quillory::lib {

namespace {

// The fingerprint service where the system has one; otherwise a prompt that
// is never available, so the page does not offer fingerprint unlock. With
// the service but no reader or no enrolled finger, the service's prompt
// answers unavailable by itself.
std::unique_ptr<platform::BiometricAuthenticator> choose_fingerprint_prompt() {
  if (platform::linux_backend::fprintd_service_present()) {
    return std::make_unique<platform::linux_backend::FprintdBiometrics>();
  }
  return std::make_unique<platform::linux_backend::NoBiometrics>();
}

// What the command layer owns for the life of the process: the services
// only it uses, the application state, and the context over them. Members
// are built in this order and torn down in the reverse one.
struct CommandLayerParts {
  CommandLayerParts(const std::string& data_directory, const PlatformServices& platform,
                    platform::FileSys* other_files)
      : biometrics(choose_fingerprint_prompt()),
        state(data_directory),
        context(commands::AppServices{
            .files = other_files != nullptr ? *other_files : files,
            .random = platform.random,
            .wall_clock = platform.wall_clock,
            .awake_clock = platform.awake_clock,
            .task_pool = platform.task_pool,
            .main_thread = platform.main_thread,
            .file_chooser = platform.file_chooser,
            .pasteboard = platform.pasteboard,
            .keychain = keychain,
            .biometrics = *biometrics,
            .boot_time = boot_time,
        }) {}

  platform::linux_backend::PosixFileSys files;
  platform::linux_backend::SecretServiceKeychain keychain;
  platform::linux_backend::ProcBootTime boot_time;
  // Goes after the context, so an open prompt is cancelled and its thread
  // joined only once no command can wait for it any more.
  std::unique_ptr<platform::BiometricAuthenticator> biometrics;
  commands::AppState state;
  commands::AppContext context;
};

}  // namespace

CommandLayer wire_command_layer(const std::string& data_directory, const PlatformServices& services,
                                platform::FileSys* files) {
  auto parts = std::make_shared<CommandLayerParts>(data_directory, services, files);
  commands::AppState& state = parts->state;
  commands::AppContext& context = parts->context;

  CommandLayer layer;
  layer.handler = [&state, &context](platform::Call& call) {
    return commands::dispatch_command(call, state, context);
  };
  layer.lock_actions.lock_app_state = [&state] { commands::lock_app_state(state); };
  layer.lock_actions.clear_clipboard_now = [&context] { context.clipboard.clear_clipboard_now(); };
  layer.lock_actions.release_kept_memory = platform::linux_backend::release_kept_memory;
  layer.lock_actions.end_fingerprint_prompts = [&context] { context.services.biometrics.end_open_prompts(); };
  layer.state = &state;
  layer.context = &context;
  layer.owner = std::move(parts);
  return layer;
}

}  // namespace quillory::lib
