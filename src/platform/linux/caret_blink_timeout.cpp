#include "platform/linux/caret_blink_timeout.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "platform/linux/shell_scripts.h"

namespace quillory::platform::linux_backend {

namespace {

constexpr char kBlinkTimeSetting[] = "gtk-cursor-blink-time";

// The caret is started again from a script world of its own, which the
// page's scripts cannot reach or change.
constexpr char kCaretWorld[] = "quillory-caret";
constexpr char kStartCaretAgain[] = "startCaretAgain()";
constexpr char kComposing[] = "composing()";

// How long after the setting changes the caret is started again: WebKit
// hands the setting to the web process from its own handler of the change,
// and a caret started before it arrives would blink on.
constexpr guint kSettingDeliveryMilliseconds = 100;

constexpr gint64 kMicrosecondsPerMillisecond = 1000;
constexpr gint64 kMicrosecondsPerSecond = 1000 * kMicrosecondsPerMillisecond;

}  // namespace

CaretBlinkTimeout::CaretBlinkTimeout(GtkWidget* window, std::function<WebKitWebView*()> page_on_screen)
    : window_(window),
      settings_(gtk_widget_get_settings(window)),
      page_on_screen_(std::move(page_on_screen)),
      cancellable_(g_cancellable_new()) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  input_seen();  // the window's first caret starts with the window
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (timeout_source_ != 0) g_source_remove(timeout_source_);
  if (start_again_source_ != 0) g_source_remove(start_again_source_);
  if (at_rest_) gtk_settings_reset_property(settings_, kBlinkTimeSetting);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  for (WebKitWebView*& view : views_) {
    if (view == nullptr) continue;
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
}

void CaretBlinkTimeout::watch(WebKitWebView* view) {
  std::erase(views_, nullptr);
  WebKitWebView*& kept = views_.emplace_back(view);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&kept));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
}

void CaretBlinkTimeout::add_script_world(WebKitUserContentManager* content,
                                         const char* const* allowed_origins) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      std::string(kCaretRestartScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kCaretWorld, allowed_origins, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void CaretBlinkTimeout::input_seen() {
  last_input_ = g_get_monotonic_time();
  if (at_rest_) {
    // Back to the desktop's own value, which also follows the desktop again
    // when it changes. A caret that the input does not move (a click where
    // it stands) takes it up when started again.
    gtk_settings_reset_property(settings_, kBlinkTimeSetting);
    at_rest_ = false;
    start_caret_again_soon();
  }
  if (timeout_source_ == 0) arm();
}

gint64 CaretBlinkTimeout::timeout_microseconds() const {
  gint seconds = 0;
  g_object_get(settings_, "gtk-cursor-blink-timeout", &seconds, nullptr);
  return static_cast<gint64>(std::max(seconds, 1)) * kMicrosecondsPerSecond;
}

void CaretBlinkTimeout::arm() {
  const gint64 remaining = last_input_ + timeout_microseconds() - g_get_monotonic_time();
  const gint64 milliseconds =
      std::clamp<gint64>(remaining / kMicrosecondsPerMillisecond + 1, 1, std::numeric_limits<gint>::max());
  timeout_source_ = g_timeout_add(static_cast<guint>(milliseconds), on_timeout, this);
}

// The page is asked first whether its input method is composing: its caret
// cannot be started again then, and blinks on until the composition ends.
void CaretBlinkTimeout::rest() {
  gboolean blinks = TRUE;
  g_object_get(settings_, "gtk-cursor-blink", &blinks, nullptr);
  if (!blinks) return;  // a caret that never blinks needs nothing
  WebKitWebView* page = page_on_screen_ ? page_on_screen_() : nullptr;
  if (page == nullptr) {
    go_to_rest();
    return;
  }
  asked_after_input_ = last_input_;
  webkit_web_view_evaluate_javascript(page, kComposing, -1, kCaretWorld, nullptr, cancellable_,
                                      on_composing_told, this);
}

void CaretBlinkTimeout::on_composing_told(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (answer == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // `data` is gone
    return;
  }
  // No answer (a page that is loading, say): none of its fields composes.
  const bool composing = answer != nullptr && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  if (answer != nullptr) g_object_unref(answer);
  if (error != nullptr) g_error_free(error);
  auto* self = static_cast<CaretBlinkTimeout*>(data);
  if (self->last_input_ != self->asked_after_input_) return;  // input came meanwhile: awake again
  if (composing) {
    self->input_seen();  // asked again after another time-out
  } else {
    self->go_to_rest();
  }
}

void CaretBlinkTimeout::go_to_rest() {
  // GTK's longest blink: WebKit shows the caret for half of it, 12 days.
  g_object_set(settings_, kBlinkTimeSetting, std::numeric_limits<gint>::max(), nullptr);
  at_rest_ = true;
  start_caret_again_soon();
}

void CaretBlinkTimeout::start_caret_again_soon() {
  if (start_again_source_ != 0) g_source_remove(start_again_source_);
  start_again_source_ = g_timeout_add(kSettingDeliveryMilliseconds, on_setting_delivered, this);
}

// A caret blinks on with the blink it started with; started again, it is
// shown and takes up the blink in force.
void CaretBlinkTimeout::start_caret_again() {
  WebKitWebView* page = page_on_screen_ ? page_on_screen_() : nullptr;
  if (page == nullptr) return;
  webkit_web_view_evaluate_javascript(page, kStartCaretAgain, -1, kCaretWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean CaretBlinkTimeout::on_key_press(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CaretBlinkTimeout*>(self)->input_seen();
  return FALSE;  // the key goes on to the page
}

gboolean CaretBlinkTimeout::on_button_press(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CaretBlinkTimeout*>(self)->input_seen();
  return FALSE;
}

gboolean CaretBlinkTimeout::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CaretBlinkTimeout*>(self)->input_seen();
  return FALSE;
}

gboolean CaretBlinkTimeout::on_timeout(gpointer data) {
  auto* self = static_cast<CaretBlinkTimeout*>(data);
  self->timeout_source_ = 0;
  if (g_get_monotonic_time() - self->last_input_ < self->timeout_microseconds()) {
    self->arm();  // input came meanwhile
  } else {
    self->rest();
  }
  return G_SOURCE_REMOVE;
}

gboolean CaretBlinkTimeout::on_setting_delivered(gpointer data) {
  auto* self = static_cast<CaretBlinkTimeout*>(data);
  self->start_again_source_ = 0;
  self->start_caret_again();
  return G_SOURCE_REMOVE;
}

}  // namespace quillory::platform::linux_backend
