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
#include "platform/linux/page_life.h"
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

// The name the system shows for a web process (cut at 15 bytes).
constexpr std::string_view kWebProcessName = "WebKitWebProces";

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

struct GtkShell::Impl final : PageHost {
  GtkShellOptions options;
  std::string call_key;

  SetupHook setup_hook;
  PageLoadHook page_load_hook;
  std::vector<WindowEventListener> window_listeners;
  CommandHandler command_handler;

  ShellConfig config;
  GtkWidget* window = nullptr;
  // The web views lie on top of each other in one overlay: the page on
  // screen, and while the page is being renewed, its fresh copy under it;
  // the locked state over them all.
  GtkWidget* stage = nullptr;
  WebKitWebContext* web_context = nullptr;
  // The view of each page that has one (page_life.h decides which).
  struct PageView {
    PageId page;
    WebKitWebView* view;
    // The script context of the page's messages, once asked for: WebKit
    // keeps it in the view from then on (message_strings.h).
    std::shared_ptr<MessageContext> messages;
  };
  std::vector<PageView> views;
  std::optional<PageLife> life;                  // made with the window
  std::optional<LockedStatePanel> locked_state;  // made with the window
  std::vector<PageId> lost_pages;                // pages whose web process ended, told on the main loop
  std::optional<GtkDarkVariant> dark_variant;    // made with the window
  std::optional<CaretBlinkTimeout> caret_blink_timeout;  // made with the window, ends with it
  bool activated = false;
  std::shared_ptr<RepliesInFlight> replies = std::make_shared<RepliesInFlight>();
  // Collected again once the last reply still owed is in (RepliesInFlight).
  std::vector<std::shared_ptr<MessageContext>> collect_after_replies;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // A reply answered after the shell is gone must not reach it.
  ~Impl() override { replies->on_last = nullptr; }

  void tell_listeners(WindowEvent event) {
    for (const WindowEventListener& listener : window_listeners) listener(event);
  }

  // Every event goes to every page with a view: on screen, leaving or loading.
  void emit(std::string_view event, const nlohmann::json& payload) {
    if (!life) return;
    const auto replace = nlohmann::json::error_handler_t::replace;
    std::string script = "window.__shell&&window.__shell.__emit(" +
                         nlohmann::json(event).dump(-1, ' ', false, replace) + "," +
                         payload.dump(-1, ' ', false, replace) + ")";
    for (PageId page : life->pages_with_views()) {
      webkit_web_view_evaluate_javascript(view_of(page), script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  void renew_page_after_lock(RenewalUrgency urgency, std::function<void()> once_old_page_gone) {
    if (!life) {
      if (once_old_page_gone) once_old_page_gone();  // no window, no page
      return;
    }
    life->lock(urgency, std::move(once_old_page_gone));
  }

  // ---- the pages' views ----

  PageView* entry_of(PageId page) {
    auto it =
        std::find_if(views.begin(), views.end(), [page](const PageView& held) { return held.page == page; });
    return it == views.end() ? nullptr : &*it;
  }

  WebKitWebView* view_of(PageId page) {
    PageView* entry = entry_of(page);
    return entry == nullptr ? nullptr : entry->view;
  }

  std::optional<PageId> page_of(WebKitWebView* view) const {
    for (const PageView& held : views) {
      if (held.view == view) return held.page;
    }
    return std::nullopt;
  }

  // The page whose message came through `content`, if it has a view.
  std::optional<PageId> page_of(WebKitUserContentManager* content) const {
    for (const PageView& held : views) {
      if (webkit_web_view_get_user_content_manager(held.view) == content) return held.page;
    }
    return std::nullopt;
  }

  WebKitWebView* view_on_screen() {
    std::optional<PageId> page = life ? life->page_on_screen() : std::nullopt;
    return page ? view_of(*page) : nullptr;
  }

  // ---- PageHost: the window ----

  void make_view(PageId page, std::string_view handover) override {
    WebKitWebView* view = new_view(handover);
    views.push_back({page, view, nullptr});
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), GTK_WIDGET(view));
    gtk_overlay_reorder_overlay(GTK_OVERLAY(stage), GTK_WIDGET(view), 0);  // under every page there is
    gtk_widget_show(GTK_WIDGET(view));
    // The keyboard goes to a copy at once: what is typed from now on lands
    // in the page that stays, and the copy paints its focused field before
    // it is shown, so the field does not lose its focus ring when the views
    // swap.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    std::string address = std::string(kPageOrigin) + "/" + config.window.page;
    webkit_web_view_load_uri(view, address.c_str());
  }

  void stop_loading(PageId page) override { webkit_web_view_stop_loading(view_of(page)); }

  void focus(PageId page) override { gtk_widget_grab_focus(GTK_WIDGET(view_of(page))); }

  // The view goes, then what its messages left in this process: collected
  // at once, and again once the calls still running have been answered.
  void destroy_view(PageId page) override {
    PageView* entry = entry_of(page);
    if (entry == nullptr) return;
    std::shared_ptr<MessageContext> messages = messages_of(*entry);
    WebKitWebView* view = entry->view;
    std::erase_if(views, [page](const PageView& held) { return held.page == page; });
    gtk_widget_destroy(GTK_WIDGET(view));
    collect({std::move(messages)});
  }

  void collect_messages(const std::vector<PageId>& pages) override {
    std::vector<std::shared_ptr<MessageContext>> contexts;
    for (PageId page : pages) {
      if (PageView* entry = entry_of(page)) contexts.push_back(messages_of(*entry));
    }
    collect(std::move(contexts));
  }

  void show_locked_state(LockedStateShown shown) override {
    switch (shown) {
      case LockedStateShown::Hidden:
        locked_state->hide();
        return;
      case LockedStateShown::Waiting:
        locked_state->show_waiting();
        return;
      case LockedStateShown::GivenUp:
        locked_state->show_given_up();
        return;
    }
  }

  void page_replaced() override {
    if (page_load_hook) page_load_hook(PageLoadPhase::Replaced);
  }

  // Asked once per view: see message_strings.h.
  static std::shared_ptr<MessageContext> messages_of(PageView& entry) {
    if (!entry.messages) entry.messages = std::make_shared<MessageContext>(hold_message_context(entry.view));
    return entry.messages;
  }

  // A message in flight keeps its text alive in the context: collected
  // again after the last reply still owed.
  void collect(std::vector<std::shared_ptr<MessageContext>> contexts) {
    std::vector<JSGlobalContextRef> done;
    for (const auto& context : contexts) {
      if (std::find(done.begin(), done.end(), context->get()) != done.end()) continue;
      done.push_back(context->get());
      collect_dead_message_strings(*context);
    }
    if (replies->count == 0) return;
    for (auto& context : contexts) collect_after_replies.push_back(std::move(context));
    replies->on_last = [this] {
      for (const auto& context : std::exchange(collect_after_replies, {}))
        collect_dead_message_strings(*context);
    };
  }

  // ---- PageHost: the system and the main loop ----

  std::vector<ProcessId> running_web_processes() override { return running_children_named(kWebProcessName); }
  bool has_left(const ProcessId& process) override { return linux_backend::has_left(process); }
  void kill(const ProcessId& process) override { (void)kill_process(process); }
  std::int64_t now_ms() override { return g_get_monotonic_time() / 1000; }

  TimerId start_timer(std::uint32_t ms, std::function<void()> due) override {
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(due)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void cancel_timer(TimerId timer) override { g_source_remove(static_cast<guint>(timer)); }

  // ---- a web process that ends on its own ----
  //
  // A web process that crashed or was ended for memory leaves its view
  // showing the last frame it drew (the vault, maybe) and answering nothing.
  // The page-load hook hears that the page is lost (and locks); the page
  // goes once WebKit has finished telling of its end: a view destroyed
  // inside its own signal leaves WebKit a page to tidy up that is gone.

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::optional<PageId> page = self->page_of(view);
    if (!page) return;  // a view on its way out
    if (self->page_load_hook) self->page_load_hook(PageLoadPhase::Lost);
    self->lost_pages.push_back(*page);
    g_idle_add(on_lost_page_due, self);
  }

  static gboolean on_lost_page_due(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    PageId page = self->lost_pages.front();
    self->lost_pages.erase(self->lost_pages.begin());
    self->life->web_process_ended(page);
    return G_SOURCE_REMOVE;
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

    std::optional<PageId> sender = self->page_of(content);
    const char* address = sender ? webkit_web_view_get_uri(self->view_of(*sender)) : nullptr;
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
    if (!self->life->may_call(*sender, builtin_command(page_call.name) == ShellCommand::RenewPage)) {
      answer.refuse(kPageGoingAway);
      return TRUE;
    }
    if (page_call.name.starts_with(kBuiltinPrefix)) {
      self->run_builtin(page_call, answer, *sender);
      return TRUE;
    }
    Call call{std::move(page_call.name), std::move(page_call.args), std::move(answer)};
    bool taken = self->command_handler && self->command_handler(call);
    if (!taken) call.reply.refuse(command_not_found(call.name));
    return TRUE;
  }

  void run_builtin(const PageCall& call, Reply& reply, PageId sender) {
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
        life->renewal_asked(sender, handover.value());
        reply.resolve(nullptr);
        return;
      }
      case ShellCommand::PageShown:
        reply.resolve(nullptr);
        life->page_shown(sender);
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

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* address = webkit_uri_request_get_uri(request);
        std::optional<PageId> page = self->page_of(view);
        if (address == nullptr || !is_app_page_address(address) || !page ||
            !self->life->allow_navigation(*page, navigation_kind(action))) {
          webkit_policy_decision_ignore(decision);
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

  static NavigationKind navigation_kind(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
      case WEBKIT_NAVIGATION_TYPE_RELOAD:
      case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationKind::ReloadOrHistory;
      case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      case WEBKIT_NAVIGATION_TYPE_OTHER:
        return NavigationKind::Other;
    }
    return NavigationKind::Other;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // No browser menu anywhere; in a text field, its editing actions alone.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer) {
    return keep_only_editing_actions(menu, hit) ? FALSE : TRUE;
  }

  // The load-changed signal tells of the main frame only.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::optional<PageId> page = self->page_of(view);
    if (!page) return;
    switch (load_event) {
      case WEBKIT_LOAD_STARTED:
        self->life->load_started(*page);
        return;
      case WEBKIT_LOAD_COMMITTED:
        self->life->load_committed(*page);
        if (self->page_load_hook) self->page_load_hook(PageLoadPhase::Started);
        return;
      case WEBKIT_LOAD_FINISHED:
        self->life->load_finished(*page);
        if (self->page_load_hook) self->page_load_hook(PageLoadPhase::Finished);
        return;
      case WEBKIT_LOAD_REDIRECTED:
        return;
    }
  }

  static void on_view_close(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->window != nullptr && view == self->view_on_screen()) gtk_widget_destroy(self->window);
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->tell_listeners(WindowEvent::CloseRequested);
    return FALSE;  // the close goes ahead
  }

  // The application ends with its last window: GtkApplication lets go of a
  // window when it is destroyed, and g_application_run then returns. The
  // window's views go with it.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->tell_listeners(WindowEvent::Destroyed);
    self->caret_blink_timeout.reset();
    self->views.clear();
    if (self->life) self->life->window_closed();
    self->window = nullptr;
    self->stage = nullptr;
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    bool focused = gtk_window_is_active(GTK_WINDOW(self->window));
    self->tell_listeners(focused ? WindowEvent::FocusGained : WindowEvent::FocusLost);
    self->emit(kFocusChangedEvent, focused);
  }

#if QUILLORY_AUTOMATION
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view_on_screen();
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
    // No document is kept for a move back through the history: a page's
    // document leaves with its page (page_life.md), and the vault with it.
    webkit_settings_set_enable_page_cache(settings, FALSE);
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
  WebKitWebView* new_view(std::string_view handover) {
    WebKitUserContentManager* content = make_user_content(handover);
    WebKitSettings* settings = make_settings();
    bool automated = false;
#if QUILLORY_AUTOMATION
    automated = options.automation;
#endif
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                     "settings", settings, "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    if (caret_blink_timeout) caret_blink_timeout->watch(view);
    return view;
  }

  void create_window(GtkApplication* application) {
    dark_variant.emplace();        // before any page can have changed the setting
    web_context = make_context();  // kept for the life of the process
    stage = gtk_overlay_new();
    // Over every page; hidden until a page on screen goes without one to
    // take its place.
    locked_state.emplace([this] { life->try_again(); });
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
    caret_blink_timeout.emplace(window, [this] { return view_on_screen(); });

    life.emplace(*this);
    life->start();  // the first page's view, loading
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view_on_screen()));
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
