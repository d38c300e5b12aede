// SystemEvents: the occasions on which the vault locks by itself.
//
// The handler runs on the main thread. A missing service is not an error:
// that occasion is simply never reported.
#pragma once

#include <functional>

namespace quillory::platform {

enum class SystemEvent {
  WillSleep,        // the system is about to sleep
  ScreensDidSleep,  // the displays went to sleep (or the screen saver started)
  ScreenLocked,     // the user's session was locked
};

class SystemEvents {
 public:
  virtual ~SystemEvents() = default;
  // Subscribes once for the life of the process.
  virtual void subscribe(std::function<void(SystemEvent)> on_event) = 0;
  // Called once a lock caused by WillSleep has completed, so a held sleep
  // delay can be released. Backends without such a delay ignore it.
  virtual void lock_done() {}
};

}  // namespace quillory::platform
