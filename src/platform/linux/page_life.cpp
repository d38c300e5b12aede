#include "platform/linux/page_life.h"

#include <algorithm>
#include <utility>

namespace quillory::platform::linux_backend {

namespace {

bool holds(const std::vector<ProcessId>& processes, const ProcessId& process) {
  return std::find(processes.begin(), processes.end(), process) != processes.end();
}

}  // namespace

struct PageLife::Page {
  PageId id = 0;
  PageState state = PageState::Loading;
  bool committed = false;  // its first load has committed: every later navigation is refused
  bool loaded = false;
  // The web processes that ran when its view was made: none of them is its
  // own, which starts with its first load.
  std::vector<ProcessId> running_before;
  std::optional<ProcessId> process;
  // When its process could not be told at its commit: the processes that
  // may be it (never empty). Unset while none has been told: then any
  // process that did not run before it was made may be it.
  std::optional<std::vector<ProcessId>> possible;
};

// A web process on its way out: a gone page's, or one that no page with a
// view can own. It may leave on its own at first; it is killed once that
// time has passed, and given up on (stuck in the kernel) a while later.
struct PageLife::EndingProcess {
  ProcessId process;
  std::optional<PageId> page;
  std::int64_t kill_at = 0;
  std::int64_t give_up_at = 0;
  bool killed = false;
};

PageLife::PageLife(PageHost& host) : PageLife(host, Bounds{}) {}

PageLife::PageLife(PageHost& host, Bounds bounds) : host_(host), bounds_(std::move(bounds)) {}

PageLife::~PageLife() {
  cancel_timers();
}

void PageLife::start() {
  on_screen_ = make_page(PageState::OnScreen, "null");
}

// ---- pages ----

PageLife::Page* PageLife::find(PageId page) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [page](const Page& held) { return held.id == page; });
  return it == pages_.end() ? nullptr : &*it;
}

const PageLife::Page* PageLife::find(PageId page) const {
  auto it = std::find_if(pages_.begin(), pages_.end(), [page](const Page& held) { return held.id == page; });
  return it == pages_.end() ? nullptr : &*it;
}

// Views are made one at a time, and a view's web process starts with its
// first load (no page navigates after it): so the processes running just
// before it was made are all another's.
PageId PageLife::make_page(PageState state, std::string_view handover) {
  Page page;
  page.id = ++last_id_;
  page.state = state;
  page.running_before = host_.running_web_processes();
  pages_.push_back(std::move(page));
  host_.make_view(last_id_, handover);
  return last_id_;
}

std::optional<PageId> PageLife::page_on_screen() const {
  return on_screen_;
}

std::vector<PageId> PageLife::pages_with_views() const {
  std::vector<PageId> ids;
  for (const Page& page : pages_) ids.push_back(page.id);
  return ids;
}

PageState PageLife::state_of(PageId page) const {
  if (const Page* held = find(page)) return held->state;
  for (const EndingProcess& process : ending_) {
    if (process.page == page) return PageState::Ending;
  }
  return PageState::Gone;
}

std::optional<ProcessId> PageLife::process_of(PageId page) const {
  if (const Page* held = find(page)) return held->process;
  for (const EndingProcess& process : ending_) {
    if (process.page == page) return process.process;
  }
  return std::nullopt;
}

// ---- what a page asks ----

bool PageLife::may_call(PageId page, bool asks_for_renewal) const {
  switch (state_of(page)) {
    case PageState::Loading:
    case PageState::OnScreen:
      return true;
    case PageState::Leaving:
      return asks_for_renewal;
    case PageState::Ending:
    case PageState::Gone:
      return false;
  }
  return false;
}

void PageLife::renewal_asked(PageId page, std::string_view handover) {
  if (page == on_screen_) renew(handover);
}

void PageLife::page_shown(PageId page) {
  if (page == copy_) take_copy();
}

// ---- navigation ----

bool PageLife::allow_navigation(PageId page, NavigationKind kind) {
  const Page* held = find(page);
  if (held == nullptr) return false;  // a view on its way out
  if (!held->committed) return true;  // its first load
  if (kind == NavigationKind::ReloadOrHistory) {
    // A reload starts the page afresh, in a fresh process like every lock.
    if (page == on_screen_) renew("null");
    return false;
  }
  return true;
}

// A navigation of the main frame after the first load (by script, a link, a
// form) has gone past the policy, which cannot tell frames apart: it is
// stopped before the page's files are served, and handled as a reload.
void PageLife::load_started(PageId page) {
  const Page* held = find(page);
  if (held == nullptr || !held->committed) return;
  host_.stop_loading(page);
  if (page == on_screen_) renew("null");
}

void PageLife::load_committed(PageId page) {
  Page* held = find(page);
  if (held == nullptr) return;
  if (held->committed) {
    // A second document after all: it may run in another process, and the
    // one noted may no longer be its.
    held->process.reset();
    held->possible.reset();
  }
  held->committed = true;
  identify_process(*held);
  end_unclaimed_processes();
}

void PageLife::load_finished(PageId page) {
  if (page == copy_) copy_loaded();
}

// ---- renewing the page ----

// A renewal asked for by the page, a reload, or the shell after a lock.
void PageLife::renew(std::string_view handover) {
  if (closed_ || copy_ || next_try_ != 0) return;  // one renewal at a time
  ++renewals_begun_;
  if (on_screen_) {
    Page* page = find(*on_screen_);
    const bool locked_already = page->state == PageState::Leaving;  // a lock made it leave
    page->state = PageState::Leaving;
    end_page_on_screen_within(hurried_ ? bounds_.leaving_before_sleep_ms : bounds_.leaving_ms);
    // Before the copy is made, so that none of its calls comes before it.
    if (!locked_already) host_.page_replaced();
  }
  begin_copy(handover);
}

void PageLife::begin_copy(std::string_view handover) {
  next_handover_ = handover;
  copy_ = make_page(PageState::Loading, handover);
  if (!on_screen_) host_.show_locked_state(LockedStateShown::Waiting);
  start_timer(copy_deadline_, bounds_.copy_load_ms, &PageLife::copy_lost);
}

void PageLife::copy_loaded() {
  Page* copy = find(*copy_);
  if (copy->loaded) return;
  copy->loaded = true;
  start_timer(copy_deadline_, bounds_.copy_shown_ms, &PageLife::take_copy);
}

void PageLife::take_copy() {
  if (!copy_) return;
  cancel_timer(copy_deadline_);
  const std::optional<PageId> old = std::exchange(on_screen_, std::exchange(copy_, std::nullopt));
  find(*on_screen_)->state = PageState::OnScreen;
  copies_lost_ = 0;
  host_.focus(*on_screen_);
  if (old) {
    end_page_on_screen(*old);
  } else {
    host_.show_locked_state(LockedStateShown::Hidden);
  }
}

// The copy loading under the page goes, unshown; it may hold what was typed
// into it since it was begun.
void PageLife::drop_copy() {
  if (!copy_) return;
  cancel_timer(copy_deadline_);
  retire(*std::exchange(copy_, std::nullopt));
  if (on_screen_) host_.focus(*on_screen_);
}

// A copy died, or never loaded: the page it was to replace goes now all the
// same, and another copy follows after a pause that grows with each loss, a
// few times; then the window stays in its own locked state.
void PageLife::copy_lost() {
  std::string handover = next_handover_;
  drop_copy();
  ++copies_lost_;
  try_again_later(std::move(handover));
  end_page_on_screen_now();
}

void PageLife::page_on_screen_lost() {
  ++copies_lost_;
  if (!copy_ && next_try_ == 0) try_again_later("null");
  end_page_on_screen_now();
}

void PageLife::web_process_ended(PageId page) {
  if (page == copy_) {
    copy_lost();
  } else if (page == on_screen_) {
    page_on_screen_lost();
  }
}

void PageLife::try_again_later(std::string handover) {
  if (copies_lost_ > bounds_.spacing_after_loss_ms.size()) {
    if (!on_screen_) host_.show_locked_state(LockedStateShown::GivenUp);
    return;
  }
  next_handover_ = std::move(handover);
  start_timer(next_try_, bounds_.spacing_after_loss_ms[copies_lost_ - 1], &PageLife::begin_next_try);
}

void PageLife::begin_next_try() {
  if (!copy_) begin_copy(next_handover_);
}

void PageLife::try_again() {
  if (closed_ || on_screen_ || copy_ || next_try_ != 0) return;
  copies_lost_ = 0;
  ++renewals_begun_;
  begin_copy("null");
}

// ---- the end of the page on screen ----

void PageLife::end_page_on_screen(PageId page) {
  cancel_timer(leaving_deadline_);
  hurried_ = false;
  retire(page);
}

// The page on screen goes now, without a copy to take its place: the
// window's own locked state does, until one does.
void PageLife::end_page_on_screen_now() {
  if (!on_screen_) return;
  const bool copy_on_its_way = copy_ || next_try_ != 0 || own_renewal_wait_ != 0;
  host_.show_locked_state(copy_on_its_way ? LockedStateShown::Waiting : LockedStateShown::GivenUp);
  end_page_on_screen(*std::exchange(on_screen_, std::nullopt));
  if (copy_) host_.focus(*copy_);
}

void PageLife::end_page_on_screen_within(std::uint32_t ms) {
  const std::int64_t due_at = host_.now_ms() + ms;
  if (leaving_deadline_ != 0 && leaving_due_at_ <= due_at) return;
  leaving_due_at_ = due_at;
  start_timer(leaving_deadline_, ms, &PageLife::end_page_on_screen_now);
}

// Any page that goes, shown or not: its view is destroyed (which collects
// what its messages left here), and its web process, once known, is waited
// for and ended. A process that cannot be told is left to the rule for
// unclaimed processes.
void PageLife::retire(PageId page) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [page](const Page& held) { return held.id == page; });
  if (it == pages_.end()) return;
  Page gone = std::move(*it);
  pages_.erase(it);
  if (!gone.process) identify_process(gone);
  host_.destroy_view(page);
  if (gone.process) end_process(*gone.process, page);
  end_unclaimed_processes();
  tell_waiters_once_settled();
}

// ---- a lock of the native side ----

void PageLife::lock(RenewalUrgency urgency, std::function<void()> once_old_pages_gone) {
  if (once_old_pages_gone) waiting_.push_back(std::move(once_old_pages_gone));
  if (closed_) {
    tell_waiters_once_settled();
    return;
  }
  const bool before_sleep = urgency == RenewalUrgency::BeforeSleep;
  // Whatever the pages' messages left here goes now, not only as they go.
  host_.collect_messages(pages_with_views());
  const bool copy_dropped = copy_.has_value();
  drop_copy();
  if (on_screen_) {
    Page* page = find(*on_screen_);
    const bool renewal_under_way = page->state == PageState::Leaving;
    page->state = PageState::Leaving;
    if (before_sleep) {
      hurried_ = true;
      if (renewal_under_way) end_page_on_screen_within(bounds_.leaving_before_sleep_ms);
    }
  }
  renewals_begun_at_lock_ = renewals_begun_;
  renew_after_the_wait_ = on_screen_.has_value();
  start_timer(own_renewal_wait_, before_sleep ? bounds_.own_renewal_before_sleep_ms : bounds_.own_renewal_ms,
              &PageLife::renew_unless_the_page_asked);
  // No page on screen can ask for it: the copy dropped is made afresh now.
  if (!on_screen_ && copy_dropped && next_try_ == 0) renew("null");
  tell_waiters_once_settled();
}

// A page on screen at the lock is renewed, whether it is still there or
// has gone meanwhile (its renewal was under way, and its copy dropped); a
// window that had given up before the lock waits for its button still.
void PageLife::renew_unless_the_page_asked() {
  if (renewals_begun_ != renewals_begun_at_lock_) return;  // the page asked
  if (renew_after_the_wait_) renew("null");
}

void PageLife::window_closed() {
  closed_ = true;
  cancel_timers();
  // The window's views go with it; the processes on their way out go now.
  pages_.clear();
  on_screen_.reset();
  copy_.reset();
  for (const EndingProcess& process : std::exchange(ending_, {})) {
    if (!host_.has_left(process.process)) host_.kill(process.process);
  }
  tell_waiters_once_settled();
}

// ---- web processes ----

// A page's web process is the one process of ours that started after its
// view was made and that no other page owns or may own. Where that is not
// one process (WebKit started another meanwhile), the page is left with
// those that may be it, and none of them is ended while the page stays.
void PageLife::identify_process(Page& page) {
  std::vector<ProcessId> candidates;
  std::vector<ProcessId> unclaimed;
  for (const ProcessId& process : host_.running_web_processes()) {
    if (is_claimed(process) || may_belong_to_a_page(process, page.id)) continue;
    unclaimed.push_back(process);
    if (holds(page.running_before, process)) continue;
    if (page.possible && !holds(*page.possible, process)) continue;
    candidates.push_back(process);
  }
  if (candidates.size() == 1) {
    page.process = candidates.front();
    page.possible.reset();
  } else if (!candidates.empty()) {
    page.possible = std::move(candidates);
  } else if (!page.possible && !unclaimed.empty()) {
    // None started after it: it may run in one that ran before.
    page.possible = std::move(unclaimed);
  }
}

// The known process of a page with a view, or one on its way out.
bool PageLife::is_claimed(const ProcessId& process) const {
  for (const Page& page : pages_) {
    if (page.process == process) return true;
  }
  for (const EndingProcess& ending : ending_) {
    if (ending.process == process) return true;
  }
  return false;
}

// Whether `process` is, or may be, the process of `page`: its own once
// told; until then one of those that may be it, or any that did not run
// before its view was made.
bool PageLife::may_belong_to(const Page& page, const ProcessId& process) {
  if (page.process) return *page.process == process;
  if (page.possible) return holds(*page.possible, process);
  return !holds(page.running_before, process);
}

// Whether some page with a view, `except` left out, may own `process`.
bool PageLife::may_belong_to_a_page(const ProcessId& process, std::optional<PageId> except) const {
  for (const Page& page : pages_) {
    if (page.id != except && may_belong_to(page, process)) return true;
  }
  return false;
}

// Every web process of ours that no page with a view can own is a gone
// page's (one whose process could not be told): it is ended as a gone
// page's is.
void PageLife::end_unclaimed_processes() {
  for (const ProcessId& process : host_.running_web_processes()) {
    if (is_claimed(process) || may_belong_to_a_page(process)) continue;
    end_process(process, std::nullopt);
  }
}

void PageLife::end_process(const ProcessId& process, std::optional<PageId> page) {
  if (host_.has_left(process)) return;
  EndingProcess ending;
  ending.process = process;
  ending.page = page;
  ending.kill_at = host_.now_ms() + bounds_.process_own_exit_ms;
  ending.give_up_at = ending.kill_at + bounds_.process_exit_after_kill_ms;
  ending_.push_back(ending);
  // WebKit reaps the process, and tells of that no one: the process list
  // is looked at meanwhile.
  if (poll_ == 0) start_timer(poll_, bounds_.process_poll_ms, &PageLife::poll_ending_processes);
}

void PageLife::poll_ending_processes() {
  const std::int64_t now = host_.now_ms();
  std::erase_if(ending_, [this, now](EndingProcess& ending) {
    if (host_.has_left(ending.process)) return true;
    if (!ending.killed && now >= ending.kill_at) {
      ending.killed = true;
      host_.kill(ending.process);  // busy, hung or stopped
      return host_.has_left(ending.process);
    }
    return ending.killed && now >= ending.give_up_at;
  });
  if (!ending_.empty()) start_timer(poll_, bounds_.process_poll_ms, &PageLife::poll_ending_processes);
  tell_waiters_once_settled();
}

// Those waiting for the pages from before a lock to go are told once no
// page is leaving and no web process is on its way out.
void PageLife::tell_waiters_once_settled() {
  if (waiting_.empty() || !ending_.empty()) return;
  if (on_screen_ && find(*on_screen_)->state == PageState::Leaving) return;
  for (auto& told : std::exchange(waiting_, {})) told();
}

// ---- timers ----

void PageLife::start_timer(PageHost::TimerId& slot, std::uint32_t ms, void (PageLife::*due)()) {
  cancel_timer(slot);
  slot = host_.start_timer(ms, [this, &slot, due] {
    slot = 0;
    (this->*due)();
  });
}

void PageLife::cancel_timer(PageHost::TimerId& slot) {
  if (slot != 0) host_.cancel_timer(std::exchange(slot, 0));
}

void PageLife::cancel_timers() {
  for (PageHost::TimerId* timer :
       {&copy_deadline_, &leaving_deadline_, &own_renewal_wait_, &next_try_, &poll_}) {
    cancel_timer(*timer);
  }
}

}  // namespace quillory::platform::linux_backend
