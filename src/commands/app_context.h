// AppContext: everything process-wide that the commands use besides the
// application state: the platform services they work through, the
// clipboard with its clear thread, the fingerprint failure count, and the
// mutex that lets only one create_vault run at a time.
//
// Start-up (and the command harness, and tests) makes exactly one, after the
// services it refers to and before the first call; it must outlive every
// task the worker pool may still run. The services are borrowed, not owned.
// Destroying it stops the clipboard's clear thread, which may be waiting for
// the main thread: never destroy it on the main thread while that thread
// could be needed. The rules of every lock and wait: src/commands/locking.md.
#pragma once

#include <mutex>

#include "biometrics/biometric_failure_count.h"
#include "clipboard/clear_thread.h"
#include "clipboard/clipboard.h"
#include "platform/awake_clock.h"
#include "platform/biometric_authenticator.h"
#include "platform/boot_time.h"
#include "platform/file_chooser.h"
#include "platform/file_sys.h"
#include "platform/keychain.h"
#include "platform/main_thread.h"
#include "platform/pasteboard.h"
#include "platform/random_source.h"
#include "platform/task_pool.h"
#include "platform/wall_clock.h"
#include "vault/storage_env.h"

namespace quillory::commands {

// The platform services of the command layer, all alive for as long as the
// AppContext built over them.
struct AppServices {
  platform::FileSys& files;
  platform::RandomSource& random;
  platform::WallClock& wall_clock;
  platform::AwakeClock& awake_clock;
  platform::TaskPool& task_pool;
  platform::MainThread& main_thread;
  platform::FileChooser& file_chooser;
  platform::Pasteboard& pasteboard;
  platform::Keychain& keychain;
  // The fingerprint prompt (one that is never available where no reader is
  // set up) and the machine's boot time, for fingerprint unlock.
  platform::BiometricAuthenticator& biometrics;
  platform::BootTime& boot_time;
};

class AppContext {
 public:
  explicit AppContext(const AppServices& services,
                      clipboard::ThreadStarter start_thread = clipboard::start_system_thread);
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const AppServices services;
  clipboard::Clipboard clipboard;
  biometrics::BiometricFailureCount biometric_failures;
  // Held by create_vault from its first check to its end: two creations at
  // once would both pass the existence check, and the second one's write
  // would remove the first one's temporary file. The session mutex is taken
  // inside it, never the other way round (src/commands/locking.md).
  std::mutex create_vault_mutex;

  // The storage code's view of the services: a wait for the data
  // directory's lock ends only with its limit.
  [[nodiscard]] vault::StorageEnv storage() const {
    return {services.files, services.random, services.wall_clock, {services.awake_clock}};
  }
};

}  // namespace quillory::commands
