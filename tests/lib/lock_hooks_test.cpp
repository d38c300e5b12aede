#include "lib/lock_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_clocks.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system_events.h"
#include "fakes/scripted_biometrics.h"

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

TEST_F(LockHooksTest, ACommittedLoadAReplacedPageAndALostPageLockAndAFinishedLoadDoesNot) {
  const struct {
    PageLoadPhase phase;
    std::vector<std::string> done;
  } cases[] = {
      {PageLoadPhase::Started, kLock},
      {PageLoadPhase::Finished, {}},
      // Its web process ended: the page is replaced by the shell, not renewed here.
      {PageLoadPhase::Lost, kLock},
      // The page on screen begins to be replaced: a copy that never loads
      // must leave no session.
      {PageLoadPhase::Replaced, kLock},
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

// Every kind of lock ends a fingerprint prompt in flight, right after the
// state: its unlock then sees the lock, and the reader is free for the
// fresh page's own prompt.
TEST(LockHooks, EveryLockEndsAFingerprintPromptRightAfterTheState) {
  std::vector<std::string> log;
  fakes::FakeShell shell;
  fakes::FakeSystemEvents events;
  LockHooks hooks({.lock_app_state = [&] { log.push_back("lock_app_state"); },
                   .clear_clipboard_now = [&] { log.push_back("clear_clipboard_now"); },
                   .release_kept_memory = [&] { log.push_back("release_kept_memory"); },
                   .end_fingerprint_prompts = [&] { log.push_back("end_fingerprint_prompts"); }},
                  shell, events);
  hooks.watch_screen_lock();
  const std::vector<std::pair<std::string, std::function<void()>>> locks = {
      {"a sleep", [&] { events.fire(SystemEvent::WillSleep); }},
      {"a screen lock", [&] { events.fire(SystemEvent::ScreenLocked); }},
      {"the screens' sleep", [&] { events.fire(SystemEvent::ScreensDidSleep); }},
      {"a close request", [&] { hooks.lock_on_window_close(WindowEvent::CloseRequested); }},
      {"the window's end", [&] { hooks.lock_on_window_close(WindowEvent::Destroyed); }},
      {"a committed page load", [&] { hooks.lock_on_page_load(PageLoadPhase::Started); }},
      {"a page lost with its web process", [&] { hooks.lock_on_page_load(PageLoadPhase::Lost); }},
      {"the page on screen replaced", [&] { hooks.lock_on_page_load(PageLoadPhase::Replaced); }},
  };
  for (const auto& [lock, run] : locks) {
    run();
    EXPECT_EQ(std::exchange(log, {}),
              (std::vector<std::string>{"lock_app_state", "end_fingerprint_prompts", "clear_clipboard_now",
                                        "release_kept_memory"}))
        << lock;
  }
}

// A prompt that waits for a finger that never comes is answered cancelled by
// the lock, and by then the lock has been counted: an unlock that noted the
// count before its prompt installs nothing.
TEST(LockHooks, APromptInFlightIsAnsweredCancelledAfterTheLockIsCounted) {
  fakes::FakeAwakeClock clock;
  fakes::ScriptedBiometrics biometrics(clock);
  biometrics.script(fakes::ScriptedBiometrics::Outcome::never());
  std::atomic<int> locks = 0;
  fakes::FakeShell shell;
  fakes::FakeSystemEvents events;
  LockHooks hooks({.lock_app_state = [&] { ++locks; },
                   .clear_clipboard_now = nullptr,
                   .end_fingerprint_prompts = [&] { biometrics.end_open_prompts(); }},
                  shell, events);
  hooks.watch_screen_lock();

  struct Answer {
    bool success;
    std::optional<int> code;
    int locks_seen;
  };
  auto answer = std::make_shared<std::promise<Answer>>();
  auto answered = answer->get_future();
  biometrics.evaluate("Unlock Quillory", {}, [&locks, answer](bool success, std::optional<int> code) {
    answer->set_value({success, code, locks.load()});
  });
  ASSERT_EQ(biometrics.unanswered(), 1u) << "the prompt is in flight";
  events.fire(SystemEvent::ScreenLocked);
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Answer got = answered.get();
  EXPECT_FALSE(got.success);
  EXPECT_EQ(got.code, platform::biometric_code::kAppCancel);
  EXPECT_EQ(got.locks_seen, 1);
  EXPECT_EQ(biometrics.unanswered(), 0u);

  // A prompt after the lock runs as usual.
  auto later = std::make_shared<std::promise<bool>>();
  auto later_answered = later->get_future();
  biometrics.evaluate("Unlock Quillory", {},
                      [later](bool success, std::optional<int>) { later->set_value(success); });
  ASSERT_EQ(later_answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(later_answered.get());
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
