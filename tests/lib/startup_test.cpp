/*
 * Drives run with fakes for every service it takes. It checks that run makes the shell before
 * wiring the command layer, which directory it hands to the wiring, how the hooks reach the
 * command layer, and how run stops on each kind of failure. services() builds fresh
 * StartupServices per test. Its make_shell callback hands over next_shell but keeps a raw pointer
 * in shell, so tests can inspect the fake after run has taken ownership. The fail callback throws
 * Stopped, and stop_message turns that into the stop's text. The last two tests exercise
 * run_on_thread_with_stack by itself.
 */
#include "lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clocks.h"
#include "fakes/fake_random.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system_events.h"
#include "fakes/scripted_file_chooser.h"
#include "lib/shell_context.h"
#include "platform/thread_task_pool.h"

namespace quillory::lib {
namespace {

// Thrown by the fail callback so that a stop unwinds out of run to stop_message, which catches
// only this type.
struct Stopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A pasteboard that keeps nothing: writes give no change count, the count stays 0, and clearing
// does nothing.
class NoPasteboard final : public platform::Pasteboard {
 public:
  std::optional<std::int64_t> write_concealed(std::string_view) override { return std::nullopt; }
  std::int64_t change_count() override { return 0; }
  void clear() override {}
};

// Treats the calling thread as the main thread and runs each job inline, so main-thread work
// finishes before run_sync returns.
class SameThread final : public platform::MainThread {
 public:
  bool is_current() const override { return true; }
  void run_sync(const std::function<void()>& job) override { job(); }
};

class StartupTest : public ::testing::Test {
 protected:
  SameThread main_thread;
  NoPasteboard pasteboard;
  fakes::ScriptedFileChooser chooser;
  // A single worker thread; commands such as vault_exists are answered on it, later than the
  // calling thread.
  platform::ThreadTaskPool pool{1};
  fakes::FakeAwakeClock awake;
  fakes::FakeWallClock wall;
  fakes::FakeRandom random;
  fakes::FakeSystemEvents events;
  // Stays null when run stops before calling make_shell. After that, the tests read the fake
  // through this pointer once ownership has moved.
  fakes::FakeShell* shell = nullptr;  // owned by start-up once made
  // Made up front so a test can script it, as run_failure does, before run asks for it. make_shell
  // moves it out, so it can be handed over only once.
  std::unique_ptr<fakes::FakeShell> next_shell = std::make_unique<fakes::FakeShell>();
  std::vector<std::string> log;
  std::string wired_directory;

  StartupServices services() {
    // The first home source is used as given. If the fallback's "/unused" were ever taken, it
    // would appear in wired_directory instead of the expected path.
    return StartupServices{
        .home = HomeSources{"/home/ada", [] { return std::optional<std::string>("/unused"); }},
        .make_shell = [this]() -> Result<std::unique_ptr<platform::Shell>, std::string> {
          log.push_back("make_shell");
          shell = next_shell.get();
          return std::unique_ptr<platform::Shell>(std::move(next_shell));
        },
        .system_events = events,
        .platform = {main_thread, pasteboard, chooser, pool, awake, wall, random},
        .wire_commands =
            [this](const std::string& directory, const PlatformServices& platform) {
              log.push_back("wire_commands");
              wired_directory = directory;
              // Wires the real command layer over the fake platform and swaps only its lock
              // actions for recorders. Locks land in log, while calls still run real commands.
              CommandLayer layer = wire_command_layer(directory, platform);
              layer.lock_actions = {[this] { log.push_back("lock_app_state"); },
                                    [this] { log.push_back("clear_clipboard_now"); }};
              return layer;
            },
        .fail = [](std::string_view message) { throw Stopped(std::string(message)); },
    };
  }

  // Keeps the application run returns alive for the rest of the test, so the shell and hooks it
  // owns outlive the call.
  std::unique_ptr<Application> app;

  std::string stop_message(StartupServices s) {
    try {
      // When run returns normally, the application is kept and the sentinel below is returned,
      // which no expected message matches.
      app = run(s);
    } catch (const Stopped& stopped) {
      return stopped.what();
    }
    return "(did not stop)";
  }
};

TEST_F(StartupTest, RegistersEverythingAndHandsTheConfigurationToTheShell) {
  StartupServices s = services();
  app = run(s);
  // The shell is made before the command layer is wired, and each step happens exactly once.
  EXPECT_EQ(log, (std::vector<std::string>{"make_shell", "wire_commands"}));
  // The directory handed to the wiring is the home path followed by "Library/Application Support"
  // and the program's own folder.
  EXPECT_EQ(wired_directory, "/home/ada/Library/Application Support/Quillory");
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(shell->ran_with.has_value());
  EXPECT_EQ(shell->ran_with->window.label, "main");
  EXPECT_EQ(shell->ran_with->content_security_policy, kContentSecurityPolicy);
  // The shell ran the set-up hook, which subscribed to the system occasions.
  EXPECT_EQ(events.subscriptions(), 1);
  EXPECT_TRUE(shell->page_load_hook);
  EXPECT_EQ(shell->window_listeners.size(), 1u);
}

TEST_F(StartupTest, TheHooksLockThroughTheCommandLayer) {
  StartupServices s = services();
  app = run(s);
  log.clear();
  // The page load locks once, the close request locks again, focus loss does not lock, and the
  // screen lock locks a third time: three pairs in log.
  shell->load_page();
  shell->window_event(platform::WindowEvent::CloseRequested);
  shell->window_event(platform::WindowEvent::FocusLost);
  events.fire(platform::SystemEvent::ScreenLocked);
  EXPECT_EQ(log, (std::vector<std::string>{"lock_app_state", "clear_clipboard_now", "lock_app_state",
                                           "clear_clipboard_now", "lock_app_state", "clear_clipboard_now"}));
  // Only the screen lock tells the page; the window and page-load locks emit nothing.
  ASSERT_EQ(shell->emitted().size(), 1u);
  EXPECT_EQ(shell->emitted()[0].event, "vault-locked");
}

TEST_F(StartupTest, CallsReachTheCommandLayerAndOtherNamesAreNotFound) {
  StartupServices s = services();
  app = run(s);
  shell->call("Vault_exists");
  // The mis-cased name is refused as not found, which puts its reply first. The correct name is
  // answered later from the pool.
  shell->call("vault_exists");  // answered from the worker pool
  // Polls up to about five seconds (5000 × 1 ms) for both replies instead of sleeping a fixed
  // time.
  for (int i = 0; i < 5000 && shell->replies().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto replies = shell->replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (nlohmann::json{{"ok", false}, {"refusal", "command Vault_exists not found"}}));
  // No vault exists under the wired directory, so vault_exists answers true with the value false.
  EXPECT_EQ(replies[1], (nlohmann::json{{"ok", true}, {"value", false}}));
}

TEST_F(StartupTest, NoHomeDirectoryStopsBeforeAnythingIsMade) {
  StartupServices s = services();
  // Both home sources come back empty: an empty path, and a fallback that finds nothing.
  s.home = HomeSources{"", [] { return std::optional<std::string>(); }};
  EXPECT_EQ(stop_message(s), "home directory is unavailable: HomeUnavailable");
  // An empty log shows run stopped before calling make_shell or wire_commands.
  EXPECT_TRUE(log.empty());
}

TEST_F(StartupTest, AShellThatCannotBeMadeStopsWithItsOwnMessage) {
  StartupServices s = services();
  s.make_shell = []() -> Result<std::unique_ptr<platform::Shell>, std::string> {
    // The shell's own error text reaches fail with no prefix added.
    return err(std::string("no randomness for the call key"));
  };
  EXPECT_EQ(stop_message(s), "no randomness for the call key");
  EXPECT_TRUE(log.empty()) << "nothing is wired after the failure";
}

TEST_F(StartupTest, AShellThatCannotRunStopsWithTheRunningMessage) {
  // Makes the fake's run fail with this text; start-up then prefixes it with "error while running
  // the application: ".
  next_shell->run_failure = "cannot open the display :99";
  StartupServices s = services();
  EXPECT_EQ(stop_message(s), "error while running the application: cannot open the display :99");
}

TEST(ConfigurationThread, RunsTheJobOnAThreadWithAnEightMebibyteStack) {
  std::thread::id job_thread;
  std::size_t stack_size = 0;
  // The job reads its own thread's attributes back, to see the stack it was actually given and
  // which thread it ran on.
  auto ran = run_on_thread_with_stack(kConfigurationStackSize, [&] {
    job_thread = std::this_thread::get_id();
    pthread_attr_t attributes;
    // pthread_getattr_np fills in the attributes of the running thread, including its actual stack
    // size.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(kConfigurationStackSize, 8u * 1024 * 1024);
  // Checked as at least, not equal, because the system may round the requested stack size up.
  EXPECT_GE(stack_size, kConfigurationStackSize);
}

TEST(ConfigurationThread, ReportsTheSystemsReasonWhenNoThreadCanStart) {
  // A stack size the system refuses.
  auto ran = run_on_thread_with_stack(1, [] { ADD_FAILURE() << "the job must not run"; });
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "Invalid argument");
}

}  // namespace
}  // namespace quillory::lib
