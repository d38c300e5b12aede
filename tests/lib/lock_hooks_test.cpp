#include "lib/lock_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_shell.h"
#include "fakes/fake_system_events.h"

namespace quillory::lib {
namespace {

using platform::PageLoadPhase;
using platform::SystemEvent;
using platform::WindowEvent;

// Records what each hook did, in order, across the lock actions, the shell's
// emits and the sleep delay.
class LockHooksTest : public ::testing::Test {
 protected:
  class RecordingEvents final : public platform::SystemEvents {
   public:
    explicit RecordingEvents(std::vector<std::string>& log) : log_(log) {}
    void subscribe(std::function<void(SystemEvent)> on_event) override {
      ++subscriptions;
      on_event_ = std::move(on_event);
    }
    void lock_done() override { log_.push_back("lock_done"); }
    void fire(SystemEvent event) { on_event_(event); }
    int subscriptions = 0;

   private:
    std::vector<std::string>& log_;
    std::function<void(SystemEvent)> on_event_;
  };

  class RecordingShell final : public platform::Shell {
   public:
    explicit RecordingShell(std::vector<std::string>& log) : log_(log) {}
    void set_setup_hook(SetupHook) override {}
    void set_page_load_hook(PageLoadHook) override {}
    void add_window_event_listener(WindowEventListener) override {}
    void set_command_handler(CommandHandler) override {}
    void emit(std::string_view event, const nlohmann::json& payload) override {
      log_.push_back("emit " + std::string(event) + " " + payload.dump());
    }
    void renew_page_after_lock(platform::RenewalUrgency urgency, std::function<void()> once_gone) override {
      log_.push_back(urgency == platform::RenewalUrgency::BeforeSleep ? "renew_page_after_lock before sleep"
                                                                      : "renew_page_after_lock");
      if (once_gone) once_old_page_gone.push_back(std::move(once_gone));
    }
    // The old page goes: what waited for it runs.
    void end_old_page() {
      for (auto& run : std::exchange(once_old_page_gone, {})) run();
    }
    std::vector<std::function<void()>> once_old_page_gone;
    [[nodiscard]] Result<void, std::string> run(const platform::ShellConfig&) override { return {}; }

   private:
    std::vector<std::string>& log_;
  };

  std::vector<std::string> log;
  RecordingShell shell{log};
  RecordingEvents events{log};
  LockHooks hooks{
      {[this] { log.push_back("lock_app_state"); }, [this] { log.push_back("clear_clipboard_now"); }},
      shell,
      events};

  std::vector<std::string> take() { return std::exchange(log, {}); }
};

const std::vector<std::string> kLock = {"lock_app_state", "clear_clipboard_now"};

TEST_F(LockHooksTest, SystemOccasionsLockThenClearThenTellThePageThenRenewIt) {
  hooks.watch_screen_lock();
  EXPECT_EQ(events.subscriptions, 1);
  for (SystemEvent event : {SystemEvent::ScreensDidSleep, SystemEvent::ScreenLocked}) {
    events.fire(event);
    EXPECT_EQ(take(), (std::vector<std::string>{"lock_app_state", "clear_clipboard_now",
                                                "emit vault-locked null", "renew_page_after_lock"}));
  }
}

TEST_F(LockHooksTest, SystemOccasionsOtherThanSleepWaitForNothing) {
  hooks.watch_screen_lock();
  events.fire(SystemEvent::ScreenLocked);
  EXPECT_TRUE(shell.once_old_page_gone.empty());
}

// The sleep delay is let go neither at the lock nor at the renewal's start,
// but once the page that held the vault has gone: until then the vault may
// be on screen and in that page's memory.
TEST_F(LockHooksTest, ASleepNoticeLetsTheSystemSleepOnlyOnceTheOldPageHasGone) {
  hooks.watch_screen_lock();
  events.fire(SystemEvent::WillSleep);
  EXPECT_EQ(take(),
            (std::vector<std::string>{"lock_app_state", "clear_clipboard_now", "emit vault-locked null",
                                      "renew_page_after_lock before sleep"}));
  shell.end_old_page();
  EXPECT_EQ(take(), std::vector<std::string>{"lock_done"});
  shell.end_old_page();
  EXPECT_TRUE(take().empty()) << "the delay is let go once per notice";

  // A second notice (a sleep right after a screen lock) locks and tells
  // again, and waits for the page again.
  events.fire(SystemEvent::ScreenLocked);
  events.fire(SystemEvent::WillSleep);
  EXPECT_EQ(take().size(), 8u);
  shell.end_old_page();
  EXPECT_EQ(take(), std::vector<std::string>{"lock_done"});
}

TEST_F(LockHooksTest, ACloseRequestAndTheDestructionLockWithoutTellingThePage) {
  hooks.lock_on_window_close(WindowEvent::CloseRequested);
  EXPECT_EQ(take(), kLock);
  hooks.lock_on_window_close(WindowEvent::Destroyed);
  EXPECT_EQ(take(), kLock);
}

TEST_F(LockHooksTest, FocusChangesNeverLock) {
  hooks.lock_on_window_close(WindowEvent::FocusGained);
  hooks.lock_on_window_close(WindowEvent::FocusLost);
  EXPECT_TRUE(take().empty());
}

TEST_F(LockHooksTest, ACommittedLoadAndALostPageLockAndAFinishedLoadDoesNot) {
  const struct {
    PageLoadPhase phase;
    std::vector<std::string> done;
  } cases[] = {
      {PageLoadPhase::Started, kLock},
      {PageLoadPhase::Finished, {}},
      // Its web process ended: the page is replaced by the shell, not renewed here.
      {PageLoadPhase::Lost, kLock},
  };
  for (const auto& c : cases) {
    hooks.lock_on_page_load(c.phase);
    EXPECT_EQ(take(), c.done) << static_cast<int>(c.phase);
  }
}

// The memory kept for saves goes back only once the session that used it is
// gone, on every kind of lock.
TEST(LockHooks, EveryLockReleasesTheKeptMemoryLast) {
  std::vector<std::string> log;
  fakes::FakeShell shell;
  fakes::FakeSystemEvents events;
  LockHooks hooks({[&] { log.push_back("lock_app_state"); }, [&] { log.push_back("clear_clipboard_now"); },
                   [&] { log.push_back("release_kept_memory"); }},
                  shell, events);
  hooks.watch_screen_lock();
  const std::vector<std::pair<std::string, std::function<void()>>> locks = {
      {"a screen lock", [&] { events.fire(SystemEvent::ScreenLocked); }},
      {"a close request", [&] { hooks.lock_on_window_close(WindowEvent::CloseRequested); }},
      {"a committed page load", [&] { hooks.lock_on_page_load(PageLoadPhase::Started); }},
  };
  for (const auto& [lock, run] : locks) {
    run();
    EXPECT_EQ(std::exchange(log, {}),
              (std::vector<std::string>{"lock_app_state", "clear_clipboard_now", "release_kept_memory"}))
        << lock;
  }
}

TEST(LockHooks, WorkWithTheFakeShellAndEvents) {
  int locks = 0, clears = 0;
  fakes::FakeShell shell;
  fakes::FakeSystemEvents events;
  LockHooks hooks({[&] { ++locks; }, [&] { ++clears; }}, shell, events);
  hooks.watch_screen_lock();
  events.fire(SystemEvent::WillSleep);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(events.locks_done(), 0) << "the page that held the vault is still there";
  shell.end_old_page();
  EXPECT_EQ(events.locks_done(), 1);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].event, "vault-locked");
  EXPECT_TRUE(shell.emitted()[0].payload.is_null());
  EXPECT_EQ(shell.renewals_after_lock(), 1);
  events.fire(SystemEvent::ScreenLocked);
  shell.end_old_page();
  EXPECT_EQ(events.locks_done(), 1) << "only a sleep holds a delay";
  EXPECT_EQ(shell.renewal_urgencies(),
            (std::vector<platform::RenewalUrgency>{platform::RenewalUrgency::BeforeSleep,
                                                   platform::RenewalUrgency::Ordinary}));
}

}  // namespace
}  // namespace quillory::lib
