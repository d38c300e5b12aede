// FakeSystemEvents: the system occasions on demand. fire() calls the
// subscribed handler on the calling thread (tests call it where the real
// backend would: the main thread); lock_done() calls are counted.
#pragma once

#include <functional>
#include <utility>

#include "platform/system_events.h"

namespace quillory::fakes {

class FakeSystemEvents final : public platform::SystemEvents {
 public:
  void subscribe(std::function<void(platform::SystemEvent)> on_event) override {
    ++subscriptions_;
    on_event_ = std::move(on_event);
  }
  void lock_done() override { ++locks_done_; }

  void fire(platform::SystemEvent event) {
    if (on_event_) on_event_(event);
  }
  int subscriptions() const { return subscriptions_; }
  int locks_done() const { return locks_done_; }

 private:
  std::function<void(platform::SystemEvent)> on_event_;
  int subscriptions_ = 0;
  int locks_done_ = 0;
};

}  // namespace quillory::fakes
