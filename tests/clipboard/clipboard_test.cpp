/*
 * Tests Clipboard, which writes text to a pasteboard marked concealed and clears it after a delay
 * of awake time, but only while the pasteboard still holds that copy. Every pasteboard call goes
 * through FakeMainThread. The timed clear runs on one named clear thread, started through an
 * injected starter on the first successful copy; it waits on FakeAwakeClock and posts its clear
 * job to the main thread. settle waits until that thread has handled everything due and is blocked
 * again, so each clock advance is observed deterministically.
 */
#include "clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clocks.h"
#include "fakes/fake_main_thread.h"
#include "fakes/fake_pasteboard.h"
#include "fakes/poll.h"

namespace quillory::clipboard {
namespace {

using namespace std::chrono_literals;

class ClipboardTest : public ::testing::Test {
 protected:
  // Declared before the clipboard: they must outlive its clear thread.
  fakes::FakeMainThread main;
  // Given the main-thread fake so it can count calls made off the main thread, which TearDown
  // requires to be zero.
  fakes::FakePasteboard pasteboard{&main};
  fakes::FakeAwakeClock clock;
  int start_attempts = 0;
  bool refuse_thread = false;
  // The injected starter counts every attempt and, when refuse_thread is set, reports that no
  // thread could be started.
  std::unique_ptr<Clipboard> clipboard = std::make_unique<Clipboard>(
      pasteboard, main, clock, [this](std::function<void()> body) -> std::optional<std::thread> {
        ++start_attempts;
        if (refuse_thread) return std::nullopt;
        return start_system_thread(std::move(body));
      });

  void TearDown() override {
    // Resetting here, before the members are destroyed, ends the clipboard while main, pasteboard
    // and clock are still alive.
    clipboard.reset();
    EXPECT_EQ(pasteboard.off_main_calls(), 0) << "every pasteboard call runs on the main thread";
  }

  // From a thread that is not the main one (the write goes through run_sync).
  Result<void, ClipboardError> copy(std::string_view text, std::uint16_t seconds) {
    auto r = clipboard->copy_to_clipboard(SecureText(text), seconds);
    settle();
    return r;
  }
  // As the dispatcher runs it: on the main thread.
  Result<void, ClipboardError> copy_on_main(std::string_view text, std::uint16_t seconds) {
    Result<void, ClipboardError> r;
    main.run_sync([&] { r = clipboard->copy_to_clipboard(SecureText(text), seconds); });
    settle();
    return r;
  }

  // Waits until the clear thread has handled everything due at the current
  // reading of the clock and is blocked again (registered with the clock
  // when a timed clear is pending, so the next advance reaches it).
  void settle() {
    // Without a clear thread there is nothing to wait for.
    if (!clipboard->clear_thread_running()) return;
    // Polls in real time for up to ten seconds, then fails the test rather than hanging.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (
        !(clipboard->clear_thread_settled() && (!clipboard->timed_clear_pending() || clock.waiting() > 0))) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the clear thread did not settle";
      std::this_thread::sleep_for(100us);
    }
  }
  void advance(std::chrono::seconds d) {
    clock.advance(d);
    settle();
  }

  // nullopt means the pasteboard is empty, which is how a clear shows.
  std::optional<std::string> contents() const {
    auto c = pasteboard.contents();
    if (!c) return std::nullopt;
    return std::string(c->view());
  }
};

// After 29 s the text is still there; the 30th second of awake time removes it with exactly one
// clear and leaves no timer pending.
TEST_F(ClipboardTest, ACopyIsConcealedAndClearedAfterItsDelayOfAwakeTime) {
  ASSERT_TRUE(copy("hunter2", 30).ok());
  EXPECT_EQ(contents(), "hunter2");
  EXPECT_TRUE(pasteboard.concealed());
  advance(29s);
  EXPECT_EQ(contents(), "hunter2");
  advance(1s);
  EXPECT_EQ(contents(), std::nullopt);
  EXPECT_EQ(pasteboard.clears(), 1);
  EXPECT_FALSE(clipboard->timed_clear_pending());
}

TEST_F(ClipboardTest, ACopyMadeOnTheMainThreadIsClearedToo) {
  ASSERT_TRUE(copy_on_main("on main", 5).ok());
  EXPECT_EQ(contents(), "on main");
  advance(5s);
  EXPECT_EQ(contents(), std::nullopt);
}

// Another program's copy replaces ours before the deadline, so the deadline finds other contents
// and does not clear.
TEST_F(ClipboardTest, TheDeadlineLeavesAnotherProgramsCopyAlone) {
  ASSERT_TRUE(copy("ours", 10).ok());
  pasteboard.another_program_copies("theirs");
  advance(10s);
  EXPECT_EQ(contents(), "theirs");
  EXPECT_EQ(pasteboard.clears(), 0);
}

// B's copy replaces A's deadline. At 30 s, A's time, nothing is cleared, and B goes 10 s after its
// own copy, at 35 s in all, with a single clear.
TEST_F(ClipboardTest, ANewerCopySupersedesAnOlderDeadline) {
  ASSERT_TRUE(copy("A", 30).ok());
  advance(25s);
  ASSERT_TRUE(copy("B", 10).ok());
  advance(5s);  // A's deadline
  EXPECT_EQ(contents(), "B");
  advance(4s);
  EXPECT_EQ(contents(), "B");
  advance(1s);  // 10 s after B
  EXPECT_EQ(contents(), std::nullopt);
  EXPECT_EQ(pasteboard.clears(), 1);
}

TEST_F(ClipboardTest, ATimedClearQueuedBeforeANewCopyFindsTheGenerationMovedOn) {
  ASSERT_TRUE(copy("A", 10).ok());
  // Hold the main thread, queue a copy of B on it, then let A's deadline
  // pass: the clear thread queues its job behind the copy. Neither may wait
  // for the other's lock.
  std::promise<void> release;
  // This job blocks on the shared future and holds the main thread until release is set.
  main.post([gate = release.get_future().share()] { gate.wait(); });
  std::future<Result<void, ClipboardError>> copied = std::async(std::launch::async, [&] {
    Result<void, ClipboardError> r;
    main.run_sync([&] { r = clipboard->copy_to_clipboard(SecureText("B"), 10); });
    return r;
  });
  // One pending job means B's copy is queued behind the gate, and two pending jobs mean A's timed
  // clear is queued after it.
  ASSERT_TRUE(fakes::poll_until([&] { return main.pending() >= 1; })) << "the copy never queued";
  clock.advance(10s);
  ASSERT_TRUE(fakes::poll_until([&] { return main.pending() >= 2; })) << "the timed clear never queued";
  // Jobs run in order, so B's copy moves the generation on before A's clear runs and finds B.
  release.set_value();
  ASSERT_TRUE(copied.get().ok());
  settle();
  EXPECT_EQ(contents(), "B") << "the stale timed clear must not remove the newer copy";
  advance(10s);
  EXPECT_EQ(contents(), std::nullopt);
}

TEST_F(ClipboardTest, ClearNowRemovesOurCopyAtOnceAndCancelsTheTimer) {
  ASSERT_TRUE(copy("secret", 30).ok());
  // Called from a worker thread, clear-now has already removed the text when it returns, without
  // settle.
  clipboard->clear_clipboard_now();
  EXPECT_EQ(contents(), std::nullopt);
  EXPECT_FALSE(clipboard->timed_clear_pending());
  settle();
  // Jobs are counted after settling; an unchanged count 30 s later shows the cancelled timer posts
  // nothing.
  const std::size_t jobs = main.jobs_run();
  pasteboard.another_program_copies("later");
  advance(30s);
  EXPECT_EQ(main.jobs_run(), jobs) << "no timed clear is dispatched after a clear-now";
  EXPECT_EQ(contents(), "later");
}

TEST_F(ClipboardTest, ClearNowWorksFromTheMainThread) {
  ASSERT_TRUE(copy("secret", 30).ok());
  main.run_sync([&] { clipboard->clear_clipboard_now(); });
  EXPECT_EQ(contents(), std::nullopt);
}

// After the first clear our copy is gone, so the second clear finds the user's text and leaves it;
// clears stays at 1.
TEST_F(ClipboardTest, TwoLocksInARowClearOnlyOurCopy) {
  ASSERT_TRUE(copy("secret", 30).ok());
  clipboard->clear_clipboard_now();
  EXPECT_EQ(contents(), std::nullopt);
  pasteboard.another_program_copies("user's own");
  clipboard->clear_clipboard_now();
  EXPECT_EQ(contents(), "user's own");
  EXPECT_EQ(pasteboard.clears(), 1);
}

TEST_F(ClipboardTest, ClearNowLeavesAnotherProgramsCopyAlone) {
  ASSERT_TRUE(copy("secret", 30).ok());
  pasteboard.another_program_copies("theirs");
  clipboard->clear_clipboard_now();
  EXPECT_EQ(contents(), "theirs");
}

// Before any copy, clear-now from either thread makes no pasteboard call, posts no job and starts
// no thread.
TEST_F(ClipboardTest, ALockBeforeAnyCopyTouchesNothing) {
  clipboard->clear_clipboard_now();
  main.run_sync([&] { clipboard->clear_clipboard_now(); });
  EXPECT_EQ(pasteboard.calls(), 0);
  EXPECT_EQ(main.jobs_run(), 1u) << "only the test's own job ran on the main thread";
  EXPECT_EQ(start_attempts, 0);
  EXPECT_FALSE(clipboard->clear_thread_running());
}

// The limit is 4096 bytes of UTF-8. 1365 three-byte characters make 4095 bytes and fit, while 1366
// make 4098 and are refused.
TEST_F(ClipboardTest, TheTextLimitCountsUtf8BytesNotCharacters) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"4096 bytes", std::string(4096, 'a'), true},
      {"4097 bytes", std::string(4097, 'a'), false},
      {"1365 three-byte characters (4095 bytes)", repeat(euro, 1365), true},
      {"1366 three-byte characters (4098 bytes)", repeat(euro, 1366), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the copy, so a refused text can be shown to leave the write count unchanged.
    const int writes = pasteboard.writes();
    auto r = copy(c.text, 30);
    if (c.accepted) {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(contents(), c.text);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), ClipboardError::TooLong);
      EXPECT_EQ(pasteboard.writes(), writes) << "nothing is written";
    }
  }
}

// Delays from 5 to 300 inclusive are allowed. A refused delay makes no pasteboard call and starts
// no thread.
TEST_F(ClipboardTest, TheDelayMustBeFrom5To300Seconds) {
  for (std::uint16_t seconds : std::array<std::uint16_t, 4>{0, 4, 301, 65535}) {
    SCOPED_TRACE(seconds);
    auto r = copy("x", seconds);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ClipboardError::Seconds);
  }
  EXPECT_EQ(pasteboard.calls(), 0);
  EXPECT_EQ(start_attempts, 0);
  for (std::uint16_t seconds : std::array<std::uint16_t, 2>{5, 300}) {
    SCOPED_TRACE(seconds);
    EXPECT_TRUE(copy("x", seconds).ok());
  }
}

// When both the text and the delay are bad, TooLong is the answer, not Seconds.
TEST_F(ClipboardTest, ATooLongTextWithABadDelayAnswersTooLong) {
  auto r = copy(std::string(5000, 'a'), 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ClipboardError::TooLong);
}

// The thread is only started after a write succeeds. With nothing of ours written, clear-now has
// nothing to clear.
TEST_F(ClipboardTest, AFailedWriteAnswersPasteboardAndStartsNoThread) {
  pasteboard.fail_writes();
  auto r = copy("x", 30);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ClipboardError::Pasteboard);
  EXPECT_EQ(start_attempts, 0);
  clipboard->clear_clipboard_now();
  EXPECT_EQ(pasteboard.clears(), 0);
}

// The failed write of B leaves A on the pasteboard with A's 30 s timer armed, so A goes at 30 s,
// not at B's 10 s.
TEST_F(ClipboardTest, AFailedWriteLeavesTheEarlierCopysTimerArmed) {
  ASSERT_TRUE(copy("A", 30).ok());
  pasteboard.fail_writes();
  auto r = copy("B", 10);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ClipboardError::Pasteboard);
  advance(10s);
  EXPECT_EQ(contents(), "A");
  advance(20s);
  EXPECT_EQ(contents(), std::nullopt);
}

// The text is written before the thread start fails, so Timer is answered with the text left in
// place. The second copy makes no new attempt, and neither clear-now nor 300 s removes the text.
TEST_F(ClipboardTest, AClearThreadThatCannotStartAnswersTimerAndLeavesTheTextForever) {
  refuse_thread = true;
  for (const char* text : {"first", "second"}) {
    SCOPED_TRACE(text);
    auto r = copy(text, 30);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ClipboardError::Timer);
    EXPECT_EQ(contents(), text) << "the text stays on the clipboard";
  }
  EXPECT_EQ(start_attempts, 1) << "a failed start is never retried";
  clipboard->clear_clipboard_now();
  clock.advance(300s);
  EXPECT_EQ(contents(), "second");
  EXPECT_EQ(pasteboard.clears(), 0);
}

TEST_F(ClipboardTest, TheClearThreadStartsOnceAndIsNamed) {
  ASSERT_TRUE(copy("a", 30).ok());
  ASSERT_TRUE(copy("b", 30).ok());
  EXPECT_EQ(start_attempts, 1);
  EXPECT_TRUE(clipboard->clear_thread_running());

  std::vector<std::string> names;
  // Each thread's name is read from /proc/self/task/<id>/comm, which Linux limits to 15
  // characters; clipboard-clear is exactly 15.
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(tasks);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "clipboard-clear"), names.end());
}

TEST_F(ClipboardTest, CopiesAndLocksFromSeveralThreadsWhileTimeRunsLeaveNothingBehind) {
  // Copies arrive on the main thread, as the dispatcher runs them; locks come
  // from worker threads and from the main thread, while the deadlines pass.
  // Under ThreadSanitizer this checks the locking; here, that no copy escapes
  // its clear.
  std::vector<std::thread> threads;
  // On each step, (i + t) % 3 == 0 clears from a worker, otherwise % 7 == 0 clears on the main
  // thread, and the rest copy on main with a delay of 5 + i, from 5 to 54 s.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if ((i + t) % 3 == 0) {
          clipboard->clear_clipboard_now();
        } else if ((i + t) % 7 == 0) {
          main.run_sync([&] { clipboard->clear_clipboard_now(); });
        } else {
          main.run_sync([&] {
            (void)clipboard->copy_to_clipboard(SecureText("copy"), static_cast<std::uint16_t>(5 + i));
          });
        }
      }
    });
  }
  // Twenty advances of 3 s, 60 s in all, pass deadlines while the threads run; the short real
  // sleeps let the clear thread interleave.
  for (int i = 0; i < 20; ++i) {
    clock.advance(3s);
    std::this_thread::sleep_for(200us);
  }
  for (auto& t : threads) t.join();
  settle();
  // 300 s is more than the longest delay used, 54 s, so a copy still there would have escaped its
  // clear.
  advance(300s);
  EXPECT_EQ(contents(), std::nullopt) << "every copy is cleared in the end";
}

// Each error has a fixed code and message; Locked uses the same locked code the commands answer.
TEST(ClipboardErrorTable, CodesAndMessages) {
  struct Row {
    ClipboardError e;
    std::string_view code, message;
  };
  for (const Row& r :
       {Row{ClipboardError::TooLong, "clipboardTooLong", "clipboard text is too long"},
        Row{ClipboardError::Seconds, "clipboardSeconds", "clipboard clear time is not allowed"},
        Row{ClipboardError::Pasteboard, "clipboardPasteboard", "could not copy to the clipboard"},
        Row{ClipboardError::Timer, "clipboardTimer", "could not start the clipboard timer"},
        Row{ClipboardError::Locked, "locked", "vault is locked"}}) {
    EXPECT_EQ(error_code(r.e), r.code);
    EXPECT_EQ(error_message(r.e), r.message);
  }
}

}  // namespace
}  // namespace quillory::clipboard
