// DbusSystemEvents: sleep and screen-lock notices from D-Bus, delivered on
// the main thread (signals arrive on the default main context, on which
// subscribe() must be called).
//
//   system bus, logind:   PrepareForSleep(true)                -> WillSleep
//                         the own session's Lock signal,
//                         its LockedHint turning true          -> ScreenLocked
//   session bus:          org.freedesktop.ScreenSaver and
//                         org.gnome.ScreenSaver ActiveChanged(true)
//                                                              -> ScreensDidSleep
//
// While subscribed it holds a logind "delay" sleep inhibitor, so suspend
// waits (up to logind's InhibitDelayMaxSec) until lock_done() releases it
// after the lock; it is taken again on PrepareForSleep(false). The own
// session is XDG_SESSION_ID's, else the one logind finds for this process.
//
// A missing bus or service is not an error: the occasions it would report
// are simply never seen (no logind: no sleep or session lock notices and no
// inhibitor; no screensaver: no ActiveChanged).
#pragma once

#include <functional>
#include <memory>

#include "platform/system_events.h"

namespace quillory::platform::linux_backend {

class DbusSystemEvents final : public SystemEvents {
 public:
  DbusSystemEvents();
  ~DbusSystemEvents() override;
  DbusSystemEvents(const DbusSystemEvents&) = delete;
  DbusSystemEvents& operator=(const DbusSystemEvents&) = delete;

  void subscribe(std::function<void(SystemEvent)> on_event) override;
  void lock_done() override;

  // Whether the sleep delay is held right now.
  [[nodiscard]] bool holds_sleep_delay() const;
  // Whether every watch this machine allows is in place: both buses have
  // answered and, with a system bus, the own session has been looked up.
  // The lookups run after subscribe(); an occasion before then goes unseen.
  [[nodiscard]] bool watching() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::platform::linux_backend
