#include "lib/startup.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/lock_hooks.h"
#include "lib/shell_context.h"
#include "vault/vault_error.h"

namespace quillory::lib {

namespace {

void* run_job(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

[[noreturn]] void stop(const StartupServices& services, std::string_view message) {
  services.fail(message);
  std::abort();  // `fail` must not return; if it does, stop anyway
}

}  // namespace

Result<void, std::string> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, run_job, const_cast<std::function<void()>*>(&job));
  pthread_attr_destroy(&attributes);
  if (rc != 0) return err(std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  return {};
}

std::unique_ptr<Application> run(StartupServices& services) {
  auto app = std::make_unique<Application>();

  // 1-2. The data directory.
  std::optional<std::string> home = find_home_directory(services.home);
  if (!home) {
    const vault::VaultError error = vault::VaultError::HomeUnavailable;
    stop(services,
         std::string(vault::error_message(error)) + ": " + std::string(vault::vault_error_debug(error)));
  }
  const std::string data_directory = data_directory_for(*home);

  // 3. The shell, with its per-start call key.
  auto made = services.make_shell();
  if (!made) stop(services, made.error());
  app->shell = std::move(made).value();
  platform::Shell& shell = *app->shell;

  // 4. The application state, inside the command layer.
  app->commands = services.wire_commands(data_directory, services.platform);

  // 5-7. The hooks that lock; 8. the command handler.
  app->hooks = std::make_unique<LockHooks>(app->commands.lock_actions, shell, services.system_events);
  LockHooks* hooks = app->hooks.get();
  shell.set_setup_hook([hooks] { hooks->watch_screen_lock(); });
  shell.set_page_load_hook([hooks](platform::PageLoadPhase phase) { hooks->lock_on_page_load(phase); });
  shell.add_window_event_listener(
      [hooks](platform::WindowEvent event) { hooks->lock_on_window_close(event); });
  shell.set_command_handler(app->commands.handler);

  // 9. The configuration, built on its own thread.
  platform::ShellConfig config;
  auto built =
      run_on_thread_with_stack(kConfigurationStackSize, [&config] { config = build_shell_context(); });
  if (!built) stop(services, "unable to create thread with 8MiB stack: " + built.error());

  // 10-11. The event loop; a real shell ends the process when it quits.
  auto ran = shell.run(config);
  if (!ran) stop(services, "error while running the application: " + ran.error());
  return app;
}

}  // namespace quillory::lib
