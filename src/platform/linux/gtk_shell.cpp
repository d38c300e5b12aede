#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <sodium.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/hex_text.h"
#include "platform/linux/caret_blink_timeout.h"
#include "platform/linux/child_processes.h"
#include "platform/linux/context_menu.h"
#include "platform/linux/gtk_dark_variant.h"
#include "platform/linux/locked_state_panel.h"
#include "platform/linux/message_strings.h"
#include "platform/linux/page_call.h"
#include "platform/linux/shell_scripts.h"

namespace quillory::platform::linux_backend {

namespace {

constexpr char kScheme[] = "quillory";
constexpr char kMessageHandler[] = "quillory";
constexpr std::string_view kFocusChangedEvent = "shell:focus-changed";

void fill_in(std::string& script, std::string_view placeholder, std::string_view value) {
  script.replace(script.find(placeholder), placeholder.size(), value);
}

// `handover` is the JSON text that the page before this one handed over
// (ASCII, see handover_text), or "null".
std::string bridge_script(std::string_view call_key, std::string_view handover) {
  std::string script(kBridgeScript);
  fill_in(script, "@CALL_KEY@", call_key);
  fill_in(script, "@HANDOVER@", handover);
  return script;
}

// How long a fresh copy of the page may take, once it has loaded, to say it
// has painted before it is put on screen all the same.
constexpr guint kShownDeadlineSeconds = 5;

// How long a fresh copy may take to load at all before it counts as lost
// (a web process that hangs at start-up), as one that died does.
constexpr guint kCopyLoadSeconds = 15;

// After a lock of the native side, how long the page has to ask for its own
// renewal (with what its lock screen shows) before the shell renews it
// without a handover. The page asks within a few frames of hearing of the
// lock; this leaves room for a loaded machine. Before a sleep the system
// waits for the lock only a few seconds (logind's InhibitDelayMaxSec, 5 by
// default), so the page gets a few frames only.
constexpr guint kOwnRenewalMs = 2000;
constexpr guint kOwnRenewalBeforeSleepMs = 250;

// Once a renewal has begun, the page it replaces goes by then at the latest,
// whatever becomes of its fresh copy (dead, hung, never painted): the window
// shows its own locked state until a copy takes over. Before a sleep this
// and the wait above end well within the system's delay.
constexpr guint kOldPageBoundMs = 3000;
constexpr guint kOldPageBoundBeforeSleepMs = 2000;

// Once a page has gone, its web process leaves on its own within moments
// of its view's end, unless it is busy, hung or stopped: then it is killed
// after kOldProcessOwnExitMs. Whoever waits for the page to go waits for the
// process to leave too, as its memory may hold the vault until then. A
// process that the system does not let go of (stuck in the kernel) is given
// up on kOldProcessExitBoundMs after the kill. The wait before the kill
// leaves WebKit time to close the page in that process: killed before, the
// end counts as the page's crash (WebDriver ends its session on it). Before
// a sleep, the waits above and these end within logind's default 5 s.
constexpr guint kOldProcessOwnExitMs = 1000;
constexpr guint kOldProcessExitBoundMs = 1000;
// How often the process list is looked at meanwhile: WebKit reaps the
// process, and tells of that no one.
constexpr guint kOldProcessPollMs = 5;

// The name the system shows for a web process (cut at 15 bytes).
constexpr std::string_view kWebProcessName = "WebKitWebProces";

// Fresh copies that die (or never load) are made again a few times, each a
// little later than the one before, so that a run of dying web processes
// neither spins nor piles up web processes starting at once; then the window
// stays in its own locked state until the user tries again.
constexpr unsigned kTriesPerRenewal = 3;
constexpr guint kSpacingAfterLossMs[kTriesPerRenewal - 1] = {250, 1000};

// The replies still owed to the pages, counted on the main thread. A message
// in flight keeps its text alive in the script context that WebKit shares
// among the pages' messages, so the collection after a renewal misses the
// text of a call that is still running then (a save that waits for the data
// directory, say); `on_last` makes it again once the last reply is in.
struct RepliesInFlight {
  unsigned count = 0;
  std::function<void()> on_last;  // run once, when the count comes back to 0
};

// A reply that may be answered from any thread; the answer is handed to
// WebKit on the main loop. Made and destroyed on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::shared_ptr<RepliesInFlight> in_flight;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, std::shared_ptr<RepliesInFlight> counted)
      : reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(c))),
        in_flight(std::move(counted)) {
    ++in_flight->count;
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    if (--in_flight->count == 0 && in_flight->on_last) std::exchange(in_flight->on_last, nullptr)();
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

struct ReplyJob {
  std::shared_ptr<PendingReply> pending;
  SecureText envelope;  // wiped with the job, once JavaScriptCore has its copy
};

gboolean deliver_reply(gpointer data) {
  auto* job = static_cast<ReplyJob*>(data);
  job->envelope.push_back('\0');  // JavaScriptCore takes a C string
  JSCValue* value = jsc_value_new_string(job->pending->context, job->envelope.data());
  webkit_script_message_reply_return_value(job->pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

void free_reply_job(gpointer data) {
  delete static_cast<ReplyJob*>(data);
}

Reply reply_on_main_loop(WebKitScriptMessageReply* reply, JSCContext* context,
                         std::shared_ptr<RepliesInFlight> in_flight) {
  auto pending = std::make_shared<PendingReply>(reply, context, std::move(in_flight));
  // The sink runs once, on any thread. It hands its reference on to the job,
  // so the WebKit objects are always released on the main thread.
  return Reply([pending = std::move(pending)](SecureText envelope) mutable {
    auto* job = new ReplyJob{std::move(pending), std::move(envelope)};
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver_reply(job);
      free_reply_job(job);
      return;
    }
    // From any other thread: queued on the main loop, never run here.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, deliver_reply, job, free_reply_job);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  });
}

}  // namespace

struct GtkShell::Impl {
  GtkShellOptions options;
  std::string call_key;

  SetupHook setup_hook;
  PageLoadHook page_load_hook;
  std::vector<WindowEventListener> window_listeners;
  CommandHandler command_handler;

  ShellConfig config;
  GtkWidget* window = nullptr;
  // The web views lie on top of each other in one overlay: the page on
  // screen, and while the page is being renewed, its fresh copy under it.
  GtkWidget* stage = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitWebView* view = nullptr;      // the page on screen; none while the locked state is shown
  WebKitWebView* incoming = nullptr;  // its fresh copy, loading under it
  WebKitWebView* leaving = nullptr;   // the page on screen once its renewal has begun: it calls nothing
  guint incoming_deadline = 0;        // the copy's load bound, then its shown deadline
  bool incoming_loaded = false;
  std::string incoming_handover;  // what the copy was handed, for the next try
  unsigned copies_lost = 0;       // copies (or pages on screen) lost in a row since a page took over
  guint next_try = 0;             // a spaced try at a fresh copy, pending
  guint old_page_deadline = 0;    // by when the page on screen goes, once a renewal has begun
  gint64 old_page_due_at = 0;     // when that is, on the monotonic clock
  bool hurried = false;           // a lock before a sleep waits for the page on screen to go
  std::vector<std::function<void()>> once_old_page_gone;
  // The web process of each page, noted when its load commits; none when it
  // could not be told apart from another.
  std::vector<std::pair<WebKitWebView*, ProcessId>> page_processes;
  // Pages that have gone whose web process, killed, has not left yet; what
  // waits for each page to go waits for that.
  struct EndingPage {
    Impl* shell;
    ProcessId process;
    std::vector<std::function<void()>> once_gone;
    gint64 kill_at = 0;
    bool killed = false;
    gint64 give_up_at = 0;
    guint poll = 0;
  };
  std::vector<std::unique_ptr<EndingPage>> ending;
  std::optional<LockedStatePanel> locked_state;  // made with the window
  std::uint64_t renewals_begun = 0;
  std::uint64_t renewals_begun_at_lock = 0;
  guint renewal_after_lock = 0;                // the shell's own renewal after a native lock, pending
  std::vector<WebKitWebView*> lost_pages;      // views whose web process ended, to be replaced
  std::optional<GtkDarkVariant> dark_variant;  // made with the window
  std::optional<CaretBlinkTimeout> caret_blink_timeout;  // made with the window, ends with it
  bool activated = false;
  std::shared_ptr<RepliesInFlight> replies = std::make_shared<RepliesInFlight>();

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // A reply answered after the shell is gone must not reach it.
  ~Impl() { replies->on_last = nullptr; }

  void tell_listeners(WindowEvent event) {
    for (const WindowEventListener& listener : window_listeners) listener(event);
  }

  // Every event goes to every page, the one on screen and its copy alike.
  void emit(std::string_view event, const nlohmann::json& payload) {
    const auto replace = nlohmann::json::error_handler_t::replace;
    std::string script = "window.__shell&&window.__shell.__emit(" +
                         nlohmann::json(event).dump(-1, ' ', false, replace) + "," +
                         payload.dump(-1, ' ', false, replace) + ")";
    for (WebKitWebView* page : {view, incoming}) {
      if (page == nullptr) continue;
      webkit_web_view_evaluate_javascript(page, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  // A GLib timeout's callback: forgets its source `Source`, so that
  // `Method` may start it again, and runs `Method` once.
  template <guint Impl::*Source, void (Impl::*Method)()>
  static gboolean once_due(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->*Source = 0;
    (self->*Method)();
    return G_SOURCE_REMOVE;
  }

  // ---- renewing the page ----
  //
  // After a lock the page asks to be replaced by a fresh copy of itself in a
  // new web process, so that everything it held (the vault, typed passwords,
  // replies) goes with its process. The copy is a second web view that
  // loads under the page on screen; once it has painted it says so, and the
  // old view is destroyed (its web process killed unless it leaves on its
  // own at once). A view of its own, not
  // the old view's process ended and reloaded: WebKitWebDriver ends its
  // session when the process of the page it drives ends, and the old view
  // stays on screen until the copy can take over, so nothing flashes.
  //
  // From the moment its renewal begins, the page on screen is going away:
  // every call it makes is refused (kPageGoingAway), its request to be
  // renewed aside, so a click on its lock screen unlocks nothing. The copy
  // is a page of its own and calls as usual.
  //
  // The old page never outlives its renewal by more than a moment: it goes
  // when the copy takes over, when a copy dies, or kOldPageBoundMs after the
  // renewal began, whichever comes first. Without a copy on screen the
  // window shows its own locked state (LockedStatePanel), over the copy that
  // is still loading, until one takes over. Every ending of a page collects
  // the dead strings of its messages in the program's process, and whoever
  // waits for the page to go (a sleep) is told only once its web process has
  // left the system (or kOldProcessExitBoundMs after it was killed).

  // The view whose page sent a message through `content`, if it is ours.
  WebKitWebView* view_of(WebKitUserContentManager* content) const {
    for (WebKitWebView* page : {view, incoming}) {
      if (page != nullptr && webkit_web_view_get_user_content_manager(page) == content) return page;
    }
    return nullptr;
  }

  // A renewal asked for by the page, a reload, or the shell after a lock.
  void renew_page(std::string_view handover) {
    if (stage == nullptr || incoming != nullptr || next_try != 0) return;  // one renewal at a time
    ++renewals_begun;
    if (view != nullptr) {
      // From now on what the page on screen shows is on its way out (a lock
      // screen that may still take clicks): nothing it asks reaches the
      // native side, which its fresh copy's load is about to lock.
      leaving = view;
      end_old_page_within(hurried ? kOldPageBoundBeforeSleepMs : kOldPageBoundMs);
    }
    begin_copy(handover);
  }

  void begin_copy(std::string_view handover) {
    incoming_handover = handover;
    incoming_loaded = false;
    incoming = make_view(handover);
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), GTK_WIDGET(incoming));
    gtk_overlay_reorder_overlay(GTK_OVERLAY(stage), GTK_WIDGET(incoming), 0);  // under the page on screen
    gtk_widget_show(GTK_WIDGET(incoming));
    if (view == nullptr) locked_state->show_waiting();
    // The keyboard goes to the copy at once: what is typed from now on lands
    // in the page that stays, and the copy paints its focused field before it
    // is shown, so the field does not lose its focus ring when the views swap.
    gtk_widget_grab_focus(GTK_WIDGET(incoming));
    incoming_deadline =
        g_timeout_add_seconds(kCopyLoadSeconds, once_due<&Impl::incoming_deadline, &Impl::copy_lost>, this);
    load_page(incoming);
  }

  void on_copy_loaded() {
    if (incoming_loaded) return;
    incoming_loaded = true;
    if (incoming_deadline != 0) g_source_remove(incoming_deadline);
    incoming_deadline = g_timeout_add_seconds(kShownDeadlineSeconds,
                                              once_due<&Impl::incoming_deadline, &Impl::take_incoming>, this);
  }

  void take_incoming() {
    if (incoming == nullptr) return;
    if (incoming_deadline != 0) g_source_remove(incoming_deadline);
    incoming_deadline = 0;
    WebKitWebView* old = std::exchange(view, std::exchange(incoming, nullptr));
    copies_lost = 0;
    gtk_widget_grab_focus(GTK_WIDGET(view));
    if (old != nullptr) {
      end_page(old);
    } else {
      locked_state->hide();
    }
  }

  // The copy loading under the page goes, unshown; the page on screen stays.
  void drop_incoming() {
    if (incoming == nullptr) return;
    if (incoming_deadline != 0) g_source_remove(incoming_deadline);
    incoming_deadline = 0;
    // It may hold what was typed into it since it was begun.
    retire(std::exchange(incoming, nullptr), {});
    if (view != nullptr) gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  // ---- the end of the page on screen ----

  // Ends a page that was on screen (see retire), and tells whoever waited
  // for it to go once its web process has left.
  void end_page(WebKitWebView* page) {
    if (page == leaving) leaving = nullptr;  // no later view may be taken for it
    if (old_page_deadline != 0) g_source_remove(old_page_deadline);
    old_page_deadline = 0;
    hurried = false;
    retire(page, std::exchange(once_old_page_gone, {}));
  }

  // Any page that goes, shown or not. The view is destroyed; its web
  // process then leaves on its own, or is killed if it has not shortly
  // after: destroying the view alone leaves a busy process to leave when its
  // own main thread gets to it, and a stopped one for good. (Ending the
  // process through the view first, while it still lives, would count as a
  // crash of the page: WebDriver ends its session on it, and WebKit never
  // reaps a process whose view it has since lost.) Then what its messages
  // left in this process is collected, and once the process has left the
  // system, `once_gone` runs.
  void retire(WebKitWebView* page, std::vector<std::function<void()>> once_gone) {
    std::optional<ProcessId> process = forget_process_of(page);
    MessageContext messages = hold_message_context(page);
    gtk_widget_destroy(GTK_WIDGET(page));
    // What the page sent and was sent is dead in this process now, but for
    // the calls still running: collected again after the last of them.
    collect_dead_message_strings(messages);
    if (replies->count > 0) {
      replies->on_last = [held = std::make_shared<MessageContext>(std::move(messages))] {
        collect_dead_message_strings(*held);
      };
    }
    if (!process || has_left(*process)) {
      for (auto& told : once_gone) told();
      return;
    }
    auto gone = std::make_unique<EndingPage>();
    gone->shell = this;
    gone->process = *process;
    gone->once_gone = std::move(once_gone);
    gone->kill_at = g_get_monotonic_time() + static_cast<gint64>(kOldProcessOwnExitMs) * 1000;
    gone->give_up_at = gone->kill_at + static_cast<gint64>(kOldProcessExitBoundMs) * 1000;
    gone->poll = g_timeout_add(kOldProcessPollMs, on_ending_poll, gone.get());
    ending.push_back(std::move(gone));
  }

  static gboolean on_ending_poll(gpointer data) {
    auto* gone = static_cast<EndingPage*>(data);
    const gint64 now = g_get_monotonic_time();
    if (!gone->killed && now >= gone->kill_at && !has_left(gone->process)) {
      gone->killed = true;
      (void)kill_process(gone->process);  // busy, hung or stopped
    }
    if (!has_left(gone->process) && now < gone->give_up_at) return G_SOURCE_CONTINUE;
    gone->poll = 0;
    gone->shell->finish_ending_of(gone);
    return G_SOURCE_REMOVE;
  }

  void finish_ending_of(EndingPage* gone) {
    auto it = std::find_if(ending.begin(), ending.end(), [gone](const auto& held) { return held.get() == gone; });
    if (it == ending.end()) return;
    std::unique_ptr<EndingPage> held = std::move(*it);
    ending.erase(it);
    finish_ending(*held);
  }

  void finish_ending(EndingPage& gone) {
    if (gone.poll != 0) g_source_remove(std::exchange(gone.poll, 0));
    for (auto& told : std::exchange(gone.once_gone, {})) told();
  }

  // Whoever waits for the page that held the vault to go: told now when no
  // page is on screen, or once the last page ended has left.
  void tell_once_old_page_gone() {
    if (ending.empty()) {
      tell_old_page_gone();
      return;
    }
    auto& last = ending.back()->once_gone;
    for (auto& told : std::exchange(once_old_page_gone, {})) last.push_back(std::move(told));
  }

  void tell_old_page_gone() {
    for (auto& told : std::exchange(once_old_page_gone, {})) told();
  }

  // ---- the web process of each page ----

  // Notes the web process that has just committed `page`'s load: the one
  // child web process of ours that is no other page's. None when that is
  // not one process (WebKit starting another meanwhile): the page then goes
  // without its process being waited for.
  void note_process_of(WebKitWebView* page) {
    (void)forget_process_of(page);
    std::vector<ProcessId> unclaimed = running_children_named(kWebProcessName);
    std::erase_if(unclaimed, [this](const ProcessId& process) {
      for (const auto& [other, known] : page_processes) {
        if (known == process) return true;
      }
      for (const auto& gone : ending) {
        if (gone->process == process) return true;  // killed, on its way out
      }
      return false;
    });
    if (unclaimed.size() == 1) page_processes.emplace_back(page, unclaimed.front());
  }

  std::optional<ProcessId> forget_process_of(WebKitWebView* page) {
    for (auto it = page_processes.begin(); it != page_processes.end(); ++it) {
      if (it->first != page) continue;
      ProcessId process = it->second;
      page_processes.erase(it);
      return process;
    }
    return std::nullopt;
  }

  // The page on screen goes now, without a copy to take its place: the
  // window's own locked state does, until one does.
  void end_old_page_now() {
    if (view == nullptr) return;
    if (incoming != nullptr || next_try != 0) {
      locked_state->show_waiting();
    } else {
      locked_state->show_given_up();
    }
    end_page(std::exchange(view, nullptr));
    if (incoming != nullptr) gtk_widget_grab_focus(GTK_WIDGET(incoming));
  }

  void end_old_page_within(guint bound_ms) {
    const gint64 due_at = g_get_monotonic_time() + static_cast<gint64>(bound_ms) * 1000;
    if (old_page_deadline != 0) {
      if (old_page_due_at <= due_at) return;
      g_source_remove(old_page_deadline);
    }
    old_page_due_at = due_at;
    old_page_deadline =
        g_timeout_add(bound_ms, once_due<&Impl::old_page_deadline, &Impl::end_old_page_now>, this);
  }

  // ---- fresh copies that are lost ----

  // A copy died, or never loaded: the page it was to replace goes now all
  // the same, and another copy follows after a pause that grows with each
  // loss, a few times; then the window stays in its own locked state.
  void copy_lost() {
    std::string handover = std::move(incoming_handover);
    drop_incoming();
    ++copies_lost;
    try_again_later(std::move(handover));
    end_old_page_now();
  }

  void try_again_later(std::string handover) {
    if (copies_lost >= kTriesPerRenewal) {
      if (view == nullptr) locked_state->show_given_up();
      return;
    }
    incoming_handover = std::move(handover);
    next_try = g_timeout_add(kSpacingAfterLossMs[copies_lost - 1],
                             once_due<&Impl::next_try, &Impl::begin_next_try>, this);
  }

  void begin_next_try() {
    if (incoming == nullptr) begin_copy(incoming_handover);
  }

  // The locked state's button: a fresh series of tries.
  void try_again() {
    if (view != nullptr || incoming != nullptr || next_try != 0) return;
    copies_lost = 0;
    ++renewals_begun;
    begin_copy("null");
  }

  // ---- renewing the page after a lock of the native side ----
  //
  // The page hears of the lock ("vault-locked") and asks for its renewal
  // itself, handing over what its lock screen shows. A page that does not
  // (hung, or a page that is not listening) is renewed all the same once
  // the wait for it has passed without a renewal begun since the lock.

  void renew_page_after_lock(RenewalUrgency urgency, std::function<void()> once_gone) {
    const bool before_sleep = urgency == RenewalUrgency::BeforeSleep;
    if (once_gone) once_old_page_gone.push_back(std::move(once_gone));
    if (view == nullptr) {
      tell_once_old_page_gone();  // no page on screen: nothing of the vault is, once the last has left
    } else if (before_sleep) {
      hurried = true;
      // A renewal already under way hurries too.
      if (incoming != nullptr || next_try != 0) end_old_page_within(kOldPageBoundBeforeSleepMs);
    }
    renewals_begun_at_lock = renewals_begun;
    if (renewal_after_lock != 0) g_source_remove(renewal_after_lock);
    renewal_after_lock =
        g_timeout_add(before_sleep ? kOwnRenewalBeforeSleepMs : kOwnRenewalMs,
                      once_due<&Impl::renewal_after_lock, &Impl::renew_unless_the_page_asked>, this);
  }

  void renew_unless_the_page_asked() {
    if (renewals_begun != renewals_begun_at_lock) return;  // the page asked
    if (view == nullptr) return;                           // the locked state is on screen
    // A copy begun before the lock may hold what was typed into it since: a
    // fresh one replaces it too.
    drop_incoming();
    if (next_try != 0) g_source_remove(std::exchange(next_try, 0));
    renew_page("null");
  }

  // ---- a web process that ends on its own ----
  //
  // A web process that crashed or was ended for memory leaves its view
  // showing the last frame it drew (the vault, maybe) and answering nothing.
  // The page-load hook hears that the page is lost (and locks), and then:
  // - the page on screen goes at once, the window's own locked state in its
  //   place, and a fresh copy is on its way (the one already loading, if
  //   any);
  // - a copy that died while loading under the page is lost: see copy_lost.

  static void on_web_process_terminated(WebKitWebView* page, WebKitWebProcessTerminationReason,
                                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (page != self->view && page != self->incoming) return;  // a view on its way out
    if (self->page_load_hook) self->page_load_hook(PageLoadPhase::Lost);
    // The view is replaced once WebKit has finished telling of its end: a
    // view destroyed inside its own signal leaves WebKit a page to tidy up
    // that is gone.
    self->lost_pages.push_back(WEBKIT_WEB_VIEW(g_object_ref(page)));  // no other view takes its address
    g_idle_add(on_lost_page_due, self);
  }

  static gboolean on_lost_page_due(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitWebView* page = self->lost_pages.front();
    self->lost_pages.erase(self->lost_pages.begin());
    if (page == self->incoming) {
      self->copy_lost();
    } else if (page == self->view) {
      self->view_lost();
    }
    g_object_unref(page);
    return G_SOURCE_REMOVE;
  }

  void view_lost() {
    ++copies_lost;
    if (incoming == nullptr && next_try == 0) try_again_later("null");
    end_old_page_now();
  }

  // ---- serving the page ----

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* address = webkit_uri_scheme_request_get_uri(request);
    if (address == nullptr || !is_app_page_address(address)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the application");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageResponse page = self->config.serve_page_file(path != nullptr ? path : "/");

    gsize size = page.bytes.size();
    GBytes* bytes = g_bytes_new(page.bytes.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", page.content_type.c_str());
    if (page.is_html) {
      soup_message_headers_replace(headers, "Content-Security-Policy",
                                   self->config.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // ---- calls from the page ----

  static gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Reply answer = reply_on_main_loop(reply, jsc_value_get_context(value), self->replies);

    WebKitWebView* sender = self->view_of(content);
    const char* address = sender != nullptr ? webkit_web_view_get_uri(sender) : nullptr;
    if (address == nullptr || !is_app_page_address(address) || !jsc_value_is_string(value)) {
      answer.refuse(kNotFromAppPage);
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::variant<PageCall, std::string> read = read_page_call(text != nullptr ? text : "", self->call_key);
    // The message may hold a master password or a whole vault.
    if (text != nullptr) sodium_memzero(text, std::strlen(text));
    g_free(text);
    if (auto* refusal = std::get_if<std::string>(&read)) {
      answer.refuse(*refusal);
      return TRUE;
    }
    PageCall& page_call = std::get<PageCall>(read);
    if (sender == self->leaving && builtin_command(page_call.name) != ShellCommand::RenewPage) {
      answer.refuse(kPageGoingAway);
      return TRUE;
    }
    if (page_call.name.starts_with(kBuiltinPrefix)) {
      self->run_builtin(page_call, answer, sender);
      return TRUE;
    }
    Call call{std::move(page_call.name), std::move(page_call.args), std::move(answer)};
    bool taken = self->command_handler && self->command_handler(call);
    if (!taken) call.reply.refuse(command_not_found(call.name));
    return TRUE;
  }

  void run_builtin(const PageCall& call, Reply& reply, WebKitWebView* sender) {
    std::optional<ShellCommand> command = builtin_command(call.name);
    if (!command || !is_allowed(config.allowed_shell_commands, *command, config.window.label)) {
      reply.refuse(shell_command_not_allowed(call.name));
      return;
    }
    if (std::optional<std::string> refusal = builtin_args_refusal(call.name, *command, call.args)) {
      reply.refuse(*refusal);
      return;
    }
    switch (*command) {
      case ShellCommand::ListenToEvent:
      case ShellCommand::UnlistenToEvent:
        // Subscriptions live in the page; every event goes to every page.
        reply.resolve(nullptr);
        return;
      case ShellCommand::IsWindowFocused:
        reply.resolve(window != nullptr && gtk_window_is_active(GTK_WINDOW(window)));
        return;
      case ShellCommand::RenewPage: {
        Result<std::string, std::string> handover = handover_text(call.name, call.args);
        if (!handover) {
          reply.refuse(handover.error());
          return;
        }
        // Only the page on screen is renewed; its copy asks in vain.
        if (sender == view) renew_page(handover.value());
        reply.resolve(nullptr);
        return;
      }
      case ShellCommand::PageShown:
        reply.resolve(nullptr);
        if (sender == incoming) take_incoming();
        return;
      case ShellCommand::SetWindowTheme:
        follow_page_theme(*window_theme_of(call.args));  // checked with the arguments above
        reply.resolve(nullptr);
        return;
    }
  }

  // Every page tells its theme, the one on screen and its copy alike; the
  // last one told wins. A copy starts on a lock screen, whose theme is the
  // system's, as the page it replaces has by then.
  void follow_page_theme(WindowTheme theme) {
    if (dark_variant) dark_variant->follow(theme);
  }

  // ---- navigation and windows ----

  static gboolean on_decide_policy(WebKitWebView* page, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* address = webkit_uri_request_get_uri(request);
        if (address == nullptr || !is_app_page_address(address)) {
          webkit_policy_decision_ignore(decision);
        } else if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD &&
                   page == self->view) {
          // A reload starts the page afresh, in a fresh process like every lock.
          webkit_policy_decision_ignore(decision);
          self->renew_page("null");
        } else {
          webkit_policy_decision_use(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return FALSE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // No browser menu anywhere; in a text field, its editing actions alone.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer) {
    return keep_only_editing_actions(menu, hit) ? FALSE : TRUE;
  }

  static void on_load_changed(WebKitWebView* page, WebKitLoadEvent load_event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (page == self->incoming && load_event == WEBKIT_LOAD_FINISHED) self->on_copy_loaded();
    if ((page == self->view || page == self->incoming) && load_event == WEBKIT_LOAD_COMMITTED) {
      self->note_process_of(page);
    }
    if (!self->page_load_hook) return;
    if (load_event == WEBKIT_LOAD_COMMITTED) self->page_load_hook(PageLoadPhase::Started);
    if (load_event == WEBKIT_LOAD_FINISHED) self->page_load_hook(PageLoadPhase::Finished);
  }

  static void on_view_close(WebKitWebView* page, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (page == self->view && self->window != nullptr) gtk_widget_destroy(self->window);
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->tell_listeners(WindowEvent::CloseRequested);
    return FALSE;  // the close goes ahead
  }

  // The application ends with its last window: GtkApplication lets go of a
  // window when it is destroyed, and g_application_run then returns.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->tell_listeners(WindowEvent::Destroyed);
    self->caret_blink_timeout.reset();
    if (self->incoming_deadline != 0) g_source_remove(self->incoming_deadline);
    self->incoming_deadline = 0;
    if (self->renewal_after_lock != 0) g_source_remove(self->renewal_after_lock);
    self->renewal_after_lock = 0;
    if (self->old_page_deadline != 0) g_source_remove(self->old_page_deadline);
    self->old_page_deadline = 0;
    if (self->next_try != 0) g_source_remove(self->next_try);
    self->next_try = 0;
    self->view = nullptr;
    self->incoming = nullptr;
    self->leaving = nullptr;
    self->page_processes.clear();
    // The window's pages go with it; those on their way out go now.
    for (auto& gone : std::exchange(self->ending, {})) self->finish_ending(*gone);
    self->window = nullptr;
    self->stage = nullptr;
    self->tell_old_page_gone();
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    bool focused = gtk_window_is_active(GTK_WINDOW(self->window));
    self->tell_listeners(focused ? WindowEvent::FocusGained : WindowEvent::FocusLost);
    self->emit(kFocusChangedEvent, focused);
  }

#if QUILLORY_AUTOMATION
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config.identity.package_name.c_str());
    webkit_application_info_set_version(info, 1, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
  }
#endif

  // ---- the window ----

  WebKitWebContext* make_context() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, kScheme, serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#if QUILLORY_AUTOMATION
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
#endif
    return context;
  }

  WebKitUserContentManager* make_user_content(std::string_view handover) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

    const std::string origin_pattern = std::string(kPageOrigin) + "/*";
    const char* const allowed[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* freeze = webkit_user_script_new(
        std::string(kFreezePrototypeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, freeze);
    webkit_user_script_unref(freeze);
    WebKitUserScript* bridge = webkit_user_script_new(
        bridge_script(call_key, handover).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    CaretBlinkTimeout::add_script_world(content, allowed);
    return content;
  }

  static WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // The page uses no GPU effects, and painting it without compositing costs
    // least. With compositing every frame goes through OpenGL, which Mesa
    // emulates on the processor wherever there is no GPU driver (virtual
    // machines, remote desktops): each small change on screen then costs
    // about two and a half times as much.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
  }

  // A web view of its own (its own page, process and bridge) in the
  // application's web context.
  WebKitWebView* make_view(std::string_view handover) {
    WebKitUserContentManager* content = make_user_content(handover);
    WebKitSettings* settings = make_settings();
    bool automated = false;
#if QUILLORY_AUTOMATION
    automated = options.automation;
#endif
    auto* page = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                     "settings", settings, "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    g_signal_connect(page, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(page, "create", G_CALLBACK(on_create), this);
    g_signal_connect(page, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(page, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(page, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(page, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    if (caret_blink_timeout) caret_blink_timeout->watch(page);
    return page;
  }

  void load_page(WebKitWebView* page) {
    std::string address = std::string(kPageOrigin) + "/" + config.window.page;
    webkit_web_view_load_uri(page, address.c_str());
  }

  void create_window(GtkApplication* application) {
    dark_variant.emplace();        // before any page can have changed the setting
    web_context = make_context();  // kept for the life of the process
    view = make_view("null");
    stage = gtk_overlay_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), GTK_WIDGET(view));
    // Over every page; hidden until a page on screen goes without one to
    // take its place.
    locked_state.emplace([this] { try_again(); });
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), locked_state->widget());

    window = gtk_application_window_new(application);
    GtkWindow* gtk_window = GTK_WINDOW(window);
    // No menu bar of the application's own: the page is the whole window.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    gtk_window_set_title(gtk_window, config.window.title.c_str());
    gtk_window_set_default_size(gtk_window, config.window.width, config.window.height);
    GdkGeometry hints{};
    hints.min_width = config.window.min_width;
    hints.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.window_icon.rgba != nullptr) {
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.window_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                                 config.window_icon.width, config.window_icon.height,
                                                 config.window_icon.width * 4, nullptr, nullptr);
      gtk_window_set_icon(gtk_window, icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), stage);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), this);
    caret_blink_timeout.emplace(window, [this] { return view; });
    caret_blink_timeout->watch(view);

    load_page(view);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  // The first activation creates the window and runs the set-up hook; a
  // later one comes from a second start of the program (the second process
  // has already handed its activation over and ended) and brings the
  // running window forward.
  static void on_activate(GtkApplication* application, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->window != nullptr) {
      gtk_window_present(GTK_WINDOW(self->window));
      return;
    }
    if (self->activated) return;  // the window was closed; the application is ending
    self->activated = true;
    self->create_window(application);
    if (self->setup_hook) self->setup_hook();
  }
};

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkShell::~GtkShell() = default;

Result<std::unique_ptr<GtkShell>, std::string> GtkShell::create(RandomSource& random,
                                                                GtkShellOptions options) {
  std::array<std::uint8_t, 16> key{};
  if (!random.fill(key)) {
    return err(std::string("unable to make the shell's call key: the system has no randomness to give"));
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->call_key = platform::hex_text(key);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

void GtkShell::set_setup_hook(SetupHook hook) {
  impl_->setup_hook = std::move(hook);
}
void GtkShell::set_page_load_hook(PageLoadHook hook) {
  impl_->page_load_hook = std::move(hook);
}
void GtkShell::add_window_event_listener(WindowEventListener listener) {
  impl_->window_listeners.push_back(std::move(listener));
}
void GtkShell::set_command_handler(CommandHandler handler) {
  impl_->command_handler = std::move(handler);
}
void GtkShell::emit(std::string_view event, const nlohmann::json& payload) {
  impl_->emit(event, payload);
}
void GtkShell::renew_page_after_lock(RenewalUrgency urgency, std::function<void()> once_old_page_gone) {
  impl_->renew_page_after_lock(urgency, std::move(once_old_page_gone));
}

Result<void, std::string> GtkShell::run(const ShellConfig& config) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return err("cannot open the display " +
               std::string(display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)"));
  }
  g_set_prgname(config.identity.package_name.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  impl_->config = config;
  // One running copy per desktop session: a second start registers the same
  // identifier on the session bus, finds the first copy, asks it to present
  // its window and ends without touching the data directory. Without a
  // session bus every start runs on its own. Test builds run each program on
  // its own, so that programs started one after another never hand over to
  // one that is still closing.
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
#if QUILLORY_AUTOMATION
  flags = G_APPLICATION_NON_UNIQUE;
#endif
  GtkApplication* application = gtk_application_new(config.identity.application_id.c_str(), flags);
  if (application == nullptr) return err("invalid application identifier " + config.identity.application_id);
  g_signal_connect(application, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  // The window is gone and the loop has ended (or this start handed over to
  // the running copy): the application quits here.
  std::exit(status);
}

}  // namespace quillory::platform::linux_backend
