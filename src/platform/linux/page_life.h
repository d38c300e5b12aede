// PageLife: the life of each page of the window, from its load to the moment
// its web process has left the system. The states, what each allows and the
// rules that hold between them are in page_life.md, beside this file.
//
// A page is a web view of its own with a web process of its own. PageLife
// decides when a page is made, shown, refused, replaced and ended; it owns
// each page's web process (noted so that it cannot be taken for another
// page's) and whoever waits for pages to go. It does nothing itself: the
// window, the web engine, the system's processes and the main loop's clock
// are reached through PageHost, which the shell implements over GTK and
// WebKitGTK and the tests fake.
//
// Main thread only. Nothing here is called from inside a WebKit signal that
// would have a view destroyed during its own emission: the shell hands a
// web process's end over on the main loop first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/child_processes.h"
#include "platform/shell.h"

namespace quillory::platform::linux_backend {

// A page, for as long as PageLife knows of it. Never reused.
using PageId = std::uint64_t;

enum class PageState {
  Loading,   // a fresh copy loading under the page on screen (or the locked state)
  OnScreen,  // the page the window shows
  Leaving,   // still shown, but a lock came or its renewal began: it calls nothing but its renewal
  Ending,    // its view is destroyed; its web process has not left yet
  Gone,      // its web process has left (or was never known), or PageLife never knew the page
};

// What the window shows over its pages.
enum class LockedStateShown {
  Hidden,   // a page is on screen
  Waiting,  // no page on screen; a fresh one is on its way
  GivenUp,  // no page on screen; the user may try again
};

// A navigation of a page, as far as its kind matters: a reload or a move
// through the history starts another document whatever the address.
enum class NavigationKind {
  ReloadOrHistory,
  Other,
};

// What PageLife asks of the window, the web engine, the system and the main
// loop.
class PageHost {
 public:
  using TimerId = std::uint64_t;  // 0 is no timer

  virtual ~PageHost() = default;

  // A web view for `page`, handed `handover`, placed under every page there
  // is, with the keyboard; its load starts at once.
  virtual void make_view(PageId page, std::string_view handover) = 0;
  // Stops the load that the view of `page` has just started.
  virtual void stop_loading(PageId page) = 0;
  virtual void focus(PageId page) = 0;
  // Destroys the view of `page`, then collects what its messages left in
  // this process.
  virtual void destroy_view(PageId page) = 0;
  // Collects what the messages of `pages` left in this process, now.
  virtual void collect_messages(const std::vector<PageId>& pages) = 0;
  virtual void show_locked_state(LockedStateShown shown) = 0;
  // The page on screen has begun to be replaced (a reload, a navigation of
  // its own, its own request): the native side locks now, not only once the
  // copy's load commits, which a copy that never loads would never do.
  virtual void page_replaced() = 0;

  // The web processes that are this process's children and still run.
  [[nodiscard]] virtual std::vector<ProcessId> running_web_processes() = 0;
  [[nodiscard]] virtual bool has_left(const ProcessId& process) = 0;
  virtual void kill(const ProcessId& process) = 0;

  // Milliseconds on a monotonic clock.
  [[nodiscard]] virtual std::int64_t now_ms() = 0;
  // Runs `due` once on the main loop `ms` from now, unless cancelled first.
  [[nodiscard]] virtual TimerId start_timer(std::uint32_t ms, std::function<void()> due) = 0;
  virtual void cancel_timer(TimerId timer) = 0;
};

class PageLife {
 public:
  // How long each step may take (page_life.md says why each is what it is).
  struct Bounds {
    std::uint32_t copy_load_ms = 15000;   // a fresh copy's load, before it counts as lost
    std::uint32_t copy_shown_ms = 5000;   // once loaded, before it is shown all the same
    std::uint32_t own_renewal_ms = 2000;  // after a lock, for the page to ask for its renewal
    std::uint32_t own_renewal_before_sleep_ms = 250;
    std::uint32_t leaving_ms = 3000;  // once its renewal has begun, the page on screen goes by then
    std::uint32_t leaving_before_sleep_ms = 2000;
    std::uint32_t process_own_exit_ms = 1000;         // a gone page's web process may leave on its own
    std::uint32_t process_exit_after_kill_ms = 1000;  // then killed; given up on after this
    std::uint32_t process_poll_ms = 5;
    std::vector<std::uint32_t> spacing_after_loss_ms = {250, 1000};  // then the window gives up
  };

  explicit PageLife(PageHost& host);
  PageLife(PageHost& host, Bounds bounds);
  ~PageLife();
  PageLife(const PageLife&) = delete;
  PageLife& operator=(const PageLife&) = delete;

  // The first page, once the window can hold it.
  void start();

  // ---- what a page asks ----

  // Whether `page` may call the native side now: a page that is loading or
  // on screen may; a leaving page only asks for its renewal; no other may.
  [[nodiscard]] bool may_call(PageId page, bool asks_for_renewal) const;
  // The page on screen (leaving or not) asks to be replaced by a fresh copy
  // handed `handover`. A copy asks in vain.
  void renewal_asked(PageId page, std::string_view handover);
  // The page has painted: a copy takes the place of the page it replaces.
  void page_shown(PageId page);

  // ---- what the web engine tells ----

  // Whether the view of `page` may go ahead with a navigation. A page's
  // first load may; after it, a reload or a move through the history is
  // refused, and the page on screen is renewed instead. Other navigations
  // (a frame's) go ahead; the main frame's is stopped as it starts.
  [[nodiscard]] bool allow_navigation(PageId page, NavigationKind kind);
  void load_started(PageId page);  // the main frame's load started
  void load_committed(PageId page);
  void load_finished(PageId page);
  // The web process of `page` has ended on its own.
  void web_process_ended(PageId page);

  // ---- the native side, the user, the window ----

  // The native side has locked: the page on screen is leaving at once, a
  // copy loading is dropped, and the page is renewed (by itself, or by the
  // shell once the page's wait has passed). `once_old_pages_gone` runs once
  // no page from before the lock is left and every web process of a gone
  // page has left the system; at once when that is so already.
  void lock(RenewalUrgency urgency, std::function<void()> once_old_pages_gone);
  // The locked state's button: a fresh series of tries.
  void try_again();
  // The window is going, and its views with it: PageLife ends.
  void window_closed();

  // ---- what the shell reads ----

  [[nodiscard]] std::optional<PageId> page_on_screen() const;
  // The pages with a view: on screen, leaving or loading.
  [[nodiscard]] std::vector<PageId> pages_with_views() const;
  [[nodiscard]] PageState state_of(PageId page) const;
  [[nodiscard]] std::optional<ProcessId> process_of(PageId page) const;

 private:
  struct Page;
  struct EndingProcess;

  Page* find(PageId page);
  [[nodiscard]] const Page* find(PageId page) const;
  PageId make_page(PageState state, std::string_view handover);

  void renew(std::string_view handover);
  void begin_copy(std::string_view handover);
  void copy_loaded();
  void take_copy();
  void drop_copy();
  void copy_lost();
  void page_on_screen_lost();
  void end_page_on_screen(PageId page);
  void end_page_on_screen_now();
  void end_page_on_screen_within(std::uint32_t ms);
  void try_again_later(std::string handover);
  void begin_next_try();
  void renew_unless_the_page_asked();
  void retire(PageId page);

  void identify_process(Page& page);
  [[nodiscard]] static bool may_belong_to(const Page& page, const ProcessId& process);
  [[nodiscard]] bool may_belong_to_a_page(const ProcessId& process,
                                          std::optional<PageId> except = std::nullopt) const;
  [[nodiscard]] bool is_claimed(const ProcessId& process) const;
  void end_unclaimed_processes();
  void end_process(const ProcessId& process, std::optional<PageId> page);
  void poll_ending_processes();
  void tell_waiters_once_settled();

  void start_timer(PageHost::TimerId& slot, std::uint32_t ms, void (PageLife::*due)());
  void cancel_timer(PageHost::TimerId& slot);
  void cancel_timers();

  PageHost& host_;
  Bounds bounds_;
  bool closed_ = false;
  PageId last_id_ = 0;
  std::vector<Page> pages_;  // the pages with a view, in the order they were made
  std::vector<EndingProcess> ending_;
  std::optional<PageId> on_screen_;
  std::optional<PageId> copy_;
  std::string next_handover_;  // what a copy made again after a loss is handed
  unsigned copies_lost_ = 0;   // copies (or pages on screen) lost in a row since a page took over
  bool hurried_ = false;       // a lock before a sleep waits for the page on screen to go
  std::uint64_t renewals_begun_ = 0;
  std::uint64_t renewals_begun_at_lock_ = 0;
  bool renew_after_the_wait_ = false;  // a page was on screen at the lock
  std::int64_t leaving_due_at_ = 0;
  std::vector<std::function<void()>> waiting_;  // for the pages from before a lock to go
  PageHost::TimerId copy_deadline_ = 0;         // the copy's load bound, then its shown deadline
  PageHost::TimerId leaving_deadline_ = 0;
  PageHost::TimerId own_renewal_wait_ = 0;
  PageHost::TimerId next_try_ = 0;
  PageHost::TimerId poll_ = 0;
};

}  // namespace quillory::platform::linux_backend
