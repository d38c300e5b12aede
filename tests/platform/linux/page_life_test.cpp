// PageLife's changes of state, apart from a real window: a fake of the
// window, the web processes and the main loop's clock.
#include "platform/linux/page_life.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quillory::platform::linux_backend {
namespace {

// The window, its web processes and the clock, as PageLife sees them. A
// view's web process starts as its view is made (unless told otherwise);
// it leaves as its view is destroyed, unless it is stopped; a kill ends it.
class FakePageHost final : public PageHost {
 public:
  // One web process of the fake. running turns false once the process has left, crashed or been
  // killed. A stopped process does not leave when its view is destroyed. killed is set only when
  // kill is what ended it.
  struct Process {
    ProcessId id;
    bool running = true;
    bool stopped = false;
    bool killed = false;
  };

  // ---- the window ----
  void make_view(PageId page, std::string_view handover) override {
    // Each view's handover is kept by page, the new view takes focus, and, while
    // views_start_processes is set, a new process is spawned and recorded as the page's owner.
    views.push_back(page);
    handovers[page] = std::string(handover);
    focused = page;
    if (views_start_processes) owner[page] = spawn();
  }
  void stop_loading(PageId page) override { stopped_loads.push_back(page); }
  void focus(PageId page) override { focused = page; }
  void destroy_view(PageId page) override {
    std::erase(views, page);
    destroyed.push_back(page);
    // Destroying a view adds to collections too, the same counter collect_messages uses.
    ++collections;
    if (auto it = owner.find(page); it != owner.end()) {
      Process& process = find(it->second);
      if (!process.stopped) process.running = false;  // it leaves on its own
    }
  }
  void collect_messages(const std::vector<PageId>& pages) override {
    ++collections;
    // Pages are appended in the order given, so a test can check both which pages were collected
    // at a lock and in what order.
    collected_at_lock.insert(collected_at_lock.end(), pages.begin(), pages.end());
  }
  void show_locked_state(LockedStateShown shown) override { locked_state = shown; }
  // A copy of the views is taken at each call, so a test sees how many pages had views when the
  // native side locked.
  void page_replaced() override { replaced_with_views.push_back(views); }

  // ---- the system ----
  std::vector<ProcessId> running_web_processes() override {
    // Lists only running processes, in the order they were spawned.
    std::vector<ProcessId> running;
    for (const Process& process : processes) {
      if (process.running) running.push_back(process.id);
    }
    return running;
  }
  // True for any process that is not running, whether it left on its own, crashed or was killed.
  bool has_left(const ProcessId& process) override { return !find(process).running; }
  void kill(const ProcessId& process) override {
    Process& killed = find(process);
    // Killing a process that has already gone changes nothing, so killed marks only processes that
    // a kill ended.
    if (!killed.running) return;
    killed.killed = true;
    killed.running = false;
  }

  // ---- the clock ----
  std::int64_t now_ms() override { return now; }
  TimerId start_timer(std::uint32_t ms, std::function<void()> due) override {
    // Timers keep an absolute due time, now + ms. Ids count up from 1.
    timers.push_back({++last_timer, now + ms, std::move(due)});
    return last_timer;
  }
  void cancel_timer(TimerId timer) override {
    // Removes the timer by id; an id that is not held is ignored.
    std::erase_if(timers, [timer](const Timer& held) { return held.id == timer; });
  }

  // ---- for the tests ----
  ProcessId spawn() {
    // Each process is identified by the next pid (100, 101, ...) together with the current time as
    // its start time.
    processes.push_back({ProcessId{next_pid++, static_cast<std::uint64_t>(now)}});
    return processes.back().id;
  }
  Process& find(const ProcessId& id) {
    // The id must be one that spawn returned, since the result of find_if is dereferenced without
    // a check.
    return *std::find_if(processes.begin(), processes.end(),
                         [&id](const Process& held) { return held.id == id; });
  }
  // owner.at throws std::out_of_range for a page whose view started no process.
  Process& process_of(PageId page) { return find(owner.at(page)); }
  void stop(PageId page) { process_of(page).stopped = true; }
  void crash(PageId page) { process_of(page).running = false; }
  // Runs every timer due within `ms`, in order, each at its time.
  void advance(std::int64_t ms) {
    const std::int64_t until = now + ms;
    for (;;) {
      // Each pass takes the earliest due timer, so a timer that a callback starts within the
      // window also runs. On equal due times, min_element picks the one added first.
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers.end() || next->due > until) break;
      now = next->due;
      // The callback is moved out and its timer erased before the call, because the callback may
      // start or cancel timers, which would invalidate next.
      std::function<void()> due = std::move(next->run);
      timers.erase(next);
      due();
    }
    // The clock ends at `until` even when no timer fell due, so an advance of 0 runs only timers
    // that are already due.
    now = until;
  }

  bool views_start_processes = true;
  std::vector<PageId> views;
  std::map<PageId, std::string> handovers;
  std::map<PageId, ProcessId> owner;  // whose process is whose, in truth
  std::vector<PageId> destroyed;
  std::vector<PageId> stopped_loads;
  std::vector<PageId> collected_at_lock;
  // The views there were as each replacement locked the native side.
  std::vector<std::vector<PageId>> replaced_with_views;
  int collections = 0;
  std::optional<PageId> focused;
  LockedStateShown locked_state = LockedStateShown::Hidden;
  std::vector<Process> processes;
  std::int64_t now = 1'000'000;

 private:
  struct Timer {
    TimerId id;
    std::int64_t due;
    std::function<void()> run;
  };
  std::vector<Timer> timers;
  TimerId last_timer = 0;
  pid_t next_pid = 100;
};

// Default bounds: the tests read their waits from these fields, so they follow PageLife's own
// defaults.
const PageLife::Bounds kBounds{};

class PageLifeTest : public ::testing::Test {
 protected:
  // The first page, loaded and on screen.
  PageId start() {
    // start() is followed by load(), because only the first page's load is allowed by the
    // navigation policy with NavigationKind::Other.
    life.start();
    PageId first = *life.page_on_screen();
    load(first);
    return first;
  }
  void load(PageId page) {
    EXPECT_TRUE(life.allow_navigation(page, NavigationKind::Other)) << "its first load";
    life.load_started(page);
    life.load_committed(page);
    life.load_finished(page);
  }
  // The copy loading under the page on screen.
  [[nodiscard]] PageId copy() const {
    // The copy is the first page with a view that is still Loading. When none is found, the test
    // fails and 0 is returned.
    for (PageId page : life.pages_with_views()) {
      if (life.state_of(page) == PageState::Loading) return page;
    }
    ADD_FAILURE() << "no copy is loading";
    return 0;
  }
  // A copy loads and paints.
  PageId copy_takes_over() {
    // The copy loads and reports it was shown, and only then does it become the page on screen.
    PageId fresh = copy();
    load(fresh);
    life.page_shown(fresh);
    EXPECT_EQ(life.page_on_screen(), fresh);
    return fresh;
  }
  // No process of a page with a view was ever killed.
  void expect_no_page_with_a_view_was_killed() {
    for (PageId page : life.pages_with_views()) {
      // Pages whose views started no process are skipped, since process_of would throw for them.
      if (host.owner.count(page) == 0) continue;
      EXPECT_FALSE(host.process_of(page).killed) << "page " << page;
    }
  }

  FakePageHost host;
  // host is declared before life, so it is constructed first and outlives life.
  PageLife life{host};
};

// ---- navigation ----

struct NavigationCase {
  const char* name;
  bool by_policy;  // refused by the navigation policy (a reload, the history) or stopped as it starts
};

class EveryNavigationAfterTheFirstLoad : public PageLifeTest,
                                         public ::testing::WithParamInterface<NavigationCase> {};

// Whether a later navigation is refused by the policy or stopped as its load starts, the page
// leaves and accepts no calls. The native side locks with only that page's view. A copy gets the
// handover "null" and its own new process. Once the old process has left on its own, the old page
// is Gone and only the copy's process runs.
TEST_P(EveryNavigationAfterTheFirstLoad, IsRefusedAndRenewsThePageIntoAFreshProcess) {
  PageId first = start();
  const ProcessId old_process = host.owner.at(first);
  if (GetParam().by_policy) {
    EXPECT_FALSE(life.allow_navigation(first, NavigationKind::ReloadOrHistory));
  } else {
    // An Other navigation still passes the policy; the load_started that follows is what stops it.
    ASSERT_TRUE(life.allow_navigation(first, NavigationKind::Other)) << "the policy cannot tell frames apart";
    life.load_started(first);
    EXPECT_EQ(host.stopped_loads, std::vector<PageId>{first});
  }
  EXPECT_EQ(life.state_of(first), PageState::Leaving);
  EXPECT_FALSE(life.may_call(first, false));
  EXPECT_EQ(host.replaced_with_views, std::vector<std::vector<PageId>>{{first}})
      << "the native side locks at once, before the copy is made";
  PageId fresh = copy_takes_over();
  EXPECT_EQ(host.handovers.at(fresh), "null");
  EXPECT_NE(life.process_of(fresh), old_process);
  EXPECT_EQ(life.process_of(fresh), host.owner.at(fresh));
  // The old page's process was not stopped, so it leaves when its view is destroyed, within
  // process_own_exit_ms.
  host.advance(kBounds.process_own_exit_ms);
  EXPECT_EQ(life.state_of(first), PageState::Gone);
  EXPECT_EQ(host.running_web_processes(), std::vector<ProcessId>{host.owner.at(fresh)});
}

// Each case's name becomes the name of the instantiated test.
INSTANTIATE_TEST_SUITE_P(PageLife, EveryNavigationAfterTheFirstLoad,
                         ::testing::Values(NavigationCase{"ReloadOrHistory", true},
                                           NavigationCase{"MainFrameByScript", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PageLifeTest, AFramesNavigationGoesAheadAndACopysNavigationIsRefusedWithoutARenewal) {
  PageId first = start();
  // A navigation of kind Other on the page on screen goes ahead: this is how a frame loads, and
  // the state stays OnScreen.
  EXPECT_TRUE(life.allow_navigation(first, NavigationKind::Other));
  EXPECT_EQ(life.state_of(first), PageState::OnScreen);

  life.renewal_asked(first, R"({"a":1})");
  PageId fresh = copy();
  load(fresh);
  // The copy has loaded, so its later navigations are refused and stopped. It keeps its view and
  // stays Loading, and no new copy is made.
  EXPECT_FALSE(life.allow_navigation(fresh, NavigationKind::ReloadOrHistory));
  life.load_started(fresh);
  EXPECT_EQ(host.stopped_loads, std::vector<PageId>{fresh});
  EXPECT_EQ(life.pages_with_views(), (std::vector<PageId>{first, fresh}));
  EXPECT_EQ(life.state_of(fresh), PageState::Loading);
}

// ---- calls ----

TEST_F(PageLifeTest, ALockMakesThePageOnScreenLeaveAtOnceAndDropsTheCopyLoading) {
  PageId first = start();
  life.renewal_asked(first, "{}");
  PageId dropped = copy();
  load(dropped);
  ASSERT_TRUE(life.may_call(dropped, false));
  // An Ordinary lock with no callback to tell when it is done.
  life.lock(RenewalUrgency::Ordinary, nullptr);

  EXPECT_FALSE(life.may_call(first, false)) << "nothing but its renewal";
  EXPECT_TRUE(life.may_call(first, true));
  EXPECT_FALSE(life.may_call(dropped, false))
      << "the copy from before the lock may hold what was typed into it";
  // The copy made before the lock is destroyed exactly once.
  EXPECT_EQ(std::count(host.destroyed.begin(), host.destroyed.end(), dropped), 1);
  // Both pages are collected, in the order first, then the dropped copy.
  EXPECT_EQ(host.collected_at_lock, (std::vector<PageId>{first, dropped}));

  // The page hands over what its lock screen shows; the lock has locked
  // already, so this renewal locks no more. Its first request, which no lock
  // began, locked before its copy was made.
  life.renewal_asked(first, R"({"locked":true})");
  PageId fresh = copy_takes_over();
  EXPECT_EQ(host.handovers.at(fresh), R"({"locked":true})");
  // Still the single snapshot from the first renewal request: the renewal asked after the lock
  // added none.
  EXPECT_EQ(host.replaced_with_views, std::vector<std::vector<PageId>>{{first}});
  EXPECT_TRUE(life.may_call(fresh, false));
}

TEST_F(PageLifeTest, APageThatDoesNotAskWithinItsWaitIsRenewedWithoutAHandover) {
  PageId first = start();
  life.lock(RenewalUrgency::Ordinary, nullptr);
  // One millisecond short of own_renewal_ms nothing changes. The next millisecond reaches the
  // bound and a copy is made with no handover.
  host.advance(kBounds.own_renewal_ms - 1);
  EXPECT_EQ(life.pages_with_views(), std::vector<PageId>{first});
  host.advance(1);
  PageId fresh = copy();
  EXPECT_EQ(host.handovers.at(fresh), "null");
  EXPECT_TRUE(host.replaced_with_views.empty()) << "the lock that began it has locked";
  // Its copy never paints: the page goes all the same, the locked state in its place.
  load(fresh);
  // After leaving_ms the old page is Gone and, since no copy has painted, the locked state shows
  // Waiting. After a further copy_shown_ms the unpainted copy takes the screen.
  host.advance(kBounds.leaving_ms);
  EXPECT_EQ(life.state_of(first), PageState::Gone);
  EXPECT_EQ(host.locked_state, LockedStateShown::Waiting);
  host.advance(kBounds.copy_shown_ms);
  EXPECT_EQ(life.page_on_screen(), fresh);
  EXPECT_EQ(host.locked_state, LockedStateShown::Hidden);
}

TEST_F(PageLifeTest, CopiesThatKeepDyingLeaveTheWindowLockedUntilTriedAgain) {
  PageId first = start();
  life.renewal_asked(first, R"({"a":1})");
  std::vector<PageId> lost;
  // Three copies each crash as soon as they are made. The first is made at once, the next after
  // spacing_after_loss_ms[0] and the last after spacing_after_loss_ms[1]. All three carry the same
  // handover.
  for (std::uint32_t spacing : {0U, kBounds.spacing_after_loss_ms[0], kBounds.spacing_after_loss_ms[1]}) {
    host.advance(spacing);
    PageId dying = copy();
    EXPECT_EQ(host.handovers.at(dying), R"({"a":1})");
    host.crash(dying);
    life.web_process_ended(dying);
    lost.push_back(dying);
  }
  EXPECT_FALSE(life.page_on_screen());
  EXPECT_EQ(host.locked_state, LockedStateShown::GivenUp);
  // A minute passes without a new copy: after the third loss only try_again starts one.
  host.advance(60'000);
  EXPECT_TRUE(life.pages_with_views().empty());
  life.try_again();
  PageId fresh = copy_takes_over();
  // After giving up, the handover is dropped and the new copy starts with "null".
  EXPECT_EQ(host.handovers.at(fresh), "null");
  EXPECT_EQ(host.locked_state, LockedStateShown::Hidden);
}

// ---- web processes ----

TEST_F(PageLifeTest, APageNavigatingWhileItsCopyLoadsLeavesNoProcessBehindEvenStopped) {
  // The case that confused a count of unclaimed processes: a renewal, then
  // the old page's navigation 50 to 400 ms later, then its process stops.
  PageId first = start();
  life.renewal_asked(first, "{}");
  PageId fresh = copy();
  host.advance(200);
  life.load_started(first);  // refused: the page's navigation starts no process
  host.stop(first);
  load(fresh);
  EXPECT_EQ(life.process_of(fresh), host.owner.at(fresh));
  life.page_shown(fresh);
  // The old page's process was stopped, so it does not leave on its own. It is killed at the first
  // poll after the own-exit wait.
  host.advance(kBounds.process_own_exit_ms + kBounds.process_poll_ms);
  EXPECT_TRUE(host.process_of(first).killed);
  EXPECT_EQ(host.running_web_processes(), std::vector<ProcessId>{host.owner.at(fresh)});
  expect_no_page_with_a_view_was_killed();
}

TEST_F(PageLifeTest, AProcessThatCannotBeToldIsEndedOnceNoPageThatStaysCanOwnIt) {
  PageId first = start();
  life.renewal_asked(first, "{}");
  PageId fresh = copy();
  // The copy's process and this one both started after the copy was made, so the copy's process
  // cannot be told apart from it.
  const ProcessId stranger = host.spawn();  // another process of ours starts while the copy loads
  load(fresh);
  EXPECT_FALSE(life.process_of(fresh)) << "two started after it: neither is taken for its";
  host.stop(fresh);
  life.page_shown(fresh);
  host.advance(10'000);
  // Either outcome is accepted for the old page's process: killed, or gone on its own.
  EXPECT_TRUE(host.process_of(first).killed || !host.process_of(first).running);
  EXPECT_TRUE(host.find(stranger).running) << "it may be the process of the page on screen";
  expect_no_page_with_a_view_was_killed();

  // Once that page goes, both are ended, the stopped one killed.
  life.renewal_asked(fresh, "{}");
  PageId next = copy_takes_over();
  host.advance(kBounds.process_own_exit_ms + kBounds.process_poll_ms);
  EXPECT_FALSE(host.find(stranger).running);
  EXPECT_TRUE(host.process_of(fresh).killed);
  EXPECT_EQ(host.running_web_processes(), std::vector<ProcessId>{host.owner.at(next)});
}

TEST_F(PageLifeTest, ACopyDroppedBeforeItsLoadCommittedHasItsProcessEnded) {
  PageId first = start();
  life.renewal_asked(first, "{}");
  PageId dropped = copy();
  // The copy's process hangs, so its load never commits. When copy_load_ms runs out, the copy is
  // Ending, with the only process started since it was made taken as its own.
  host.stop(dropped);  // hung at start-up
  host.advance(kBounds.copy_load_ms);
  EXPECT_EQ(life.state_of(dropped), PageState::Ending);
  EXPECT_EQ(life.process_of(dropped), host.owner.at(dropped));
  host.advance(kBounds.process_own_exit_ms + kBounds.process_poll_ms);
  EXPECT_TRUE(host.process_of(dropped).killed);
  expect_no_page_with_a_view_was_killed();
}

TEST_F(PageLifeTest, ACopyLostWhileItsProcessCannotBeToldLeavesNoneOfThemBehind) {
  PageId first = start();
  life.renewal_asked(first, "{}");
  PageId lost = copy();
  const ProcessId stranger = host.spawn();  // another process of ours starts while the copy loads
  host.stop(lost);
  host.find(stranger).stopped = true;
  // Neither process leaves on its own. The copy, whose process cannot be told apart from the
  // stranger, is Gone at once.
  host.advance(kBounds.copy_load_ms);  // it never loads
  EXPECT_EQ(life.state_of(lost), PageState::Gone) << "its process could not be told";
  // spacing_after_loss_ms[0] is the wait after a first loss before the next copy is made.
  host.advance(kBounds.spacing_after_loss_ms[0]);
  PageId next = copy();
  host.advance(kBounds.process_own_exit_ms + kBounds.process_poll_ms);
  // Once next has its view, both stopped processes are killed, and next's process is the only one
  // still running.
  EXPECT_TRUE(host.process_of(lost).killed);
  EXPECT_TRUE(host.find(stranger).killed);
  EXPECT_TRUE(host.process_of(next).running);
  expect_no_page_with_a_view_was_killed();
}

// ---- waiting for pages to go before a sleep ----

struct SleepCase {
  const char* name;
  bool copy_stopped;
  bool old_page_stopped;
};

class ASleepWaitsForEveryEndingPage : public PageLifeTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(ASleepWaitsForEveryEndingPage, TheCopyDroppedAndThePageThatHeldTheVault) {
  PageId first = start();
  life.renewal_asked(first, "{}");  // the Lock button: a copy loads
  PageId dropped = copy();
  if (GetParam().copy_stopped) host.stop(dropped);
  if (GetParam().old_page_stopped) host.stop(first);
  bool told = false;
  life.lock(RenewalUrgency::BeforeSleep, [&told] { told = true; });
  // A stopped process keeps the dropped copy Ending. Otherwise the process leaves as soon as
  // destroy_view runs, and the copy is Gone at once.
  EXPECT_EQ(life.state_of(dropped), GetParam().copy_stopped ? PageState::Ending : PageState::Gone);
  // A page whose process is not stopped asks for its own renewal. A stopped page's renewal starts
  // only when own_renewal_before_sleep_ms runs out.
  if (!GetParam().old_page_stopped) life.renewal_asked(first, "{}");
  host.advance(kBounds.own_renewal_before_sleep_ms);
  PageId fresh = copy();
  load(fresh);
  life.page_shown(fresh);
  // The longest wait a sleep may take is the sum of the leaving wait, the own-exit wait, the wait
  // after a kill and the own-renewal wait before a sleep.
  const std::int64_t bound = kBounds.leaving_before_sleep_ms + kBounds.process_own_exit_ms +
                             kBounds.process_exit_after_kill_ms + kBounds.own_renewal_before_sleep_ms;
  // The loop advances one poll at a time and stops as soon as the waiter is told, so the checks
  // below see the state at that moment.
  for (std::int64_t waited = 0; waited < bound && !told; waited += kBounds.process_poll_ms) {
    host.advance(kBounds.process_poll_ms);
  }
  // Checked as soon as it was told: no time has passed since.
  EXPECT_TRUE(told) << "within the bound";
  EXPECT_FALSE(host.process_of(first).running);
  EXPECT_FALSE(host.process_of(dropped).running);
  EXPECT_TRUE(host.process_of(fresh).running);
}

INSTANTIATE_TEST_SUITE_P(PageLife, ASleepWaitsForEveryEndingPage,
                         ::testing::Values(SleepCase{"CopyStopped", true, false},
                                           SleepCase{"OldPageStopped", false, true},
                                           SleepCase{"BothStopped", true, true},
                                           SleepCase{"NeitherStopped", false, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PageLifeTest, ASleepWithNoPageOnScreenAndNothingEndingIsLetGoAtOnce) {
  PageId first = start();
  life.renewal_asked(first, "{}");
  for (int loss = 0; loss < 3; ++loss) {
    // Losses 2 s apart, three in all, leave the window given up with no page on screen.
    host.advance(2'000);
    PageId dying = copy();
    host.crash(dying);
    life.web_process_ended(dying);
  }
  host.advance(kBounds.process_own_exit_ms + kBounds.process_exit_after_kill_ms);
  ASSERT_EQ(host.locked_state, LockedStateShown::GivenUp);
  bool told = false;
  life.lock(RenewalUrgency::BeforeSleep, [&told] { told = true; });
  // The waiter is told within lock itself, because no page remains to wait for.
  EXPECT_TRUE(told);
  host.advance(kBounds.own_renewal_ms);
  EXPECT_TRUE(life.pages_with_views().empty()) << "the window waits for its button still";
}

TEST_F(PageLifeTest, AClosedWindowLetsEveryWaiterGoAndEndsTheProcessesOnTheirWay) {
  PageId first = start();
  host.stop(first);
  bool told = false;
  life.lock(RenewalUrgency::BeforeSleep, [&told] { told = true; });
  // first is stopped and does not ask, so its renewal starts when own_renewal_before_sleep_ms runs
  // out. Its process keeps running, which is why the waiter is not told yet.
  host.advance(kBounds.own_renewal_before_sleep_ms);
  PageId fresh = copy_takes_over();
  EXPECT_FALSE(told);
  life.window_closed();
  // Closing the window tells the waiter and kills the stopped process at once. It also drops every
  // view, and from then on even a renewal call from the copy is refused.
  EXPECT_TRUE(told);
  EXPECT_TRUE(host.process_of(first).killed);
  EXPECT_TRUE(life.pages_with_views().empty());
  EXPECT_FALSE(life.may_call(fresh, true));
  // Runs any timers still held after the close. No expectation follows, so a timer that fails an
  // expectation or crashes is the only way the test fails here.
  host.advance(60'000);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
