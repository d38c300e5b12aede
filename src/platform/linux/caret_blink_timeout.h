// CaretBlinkTimeout: the caret of the page's focused text field stops
// blinking after the desktop's blink time-out without input, and blinks again
// on the next input, as the caret of GTK's own text fields does.
//
// WebKitGTK blinks a caret for as long as its field has the focus, and every
// blink repaints the window: a window left alone on its lock screen, the
// password field focused, keeps the processor busy for ever. WebKitGTK
// follows GTK's "gtk-cursor-blink-time" setting, read when a caret starts to
// blink, so at the time-out this sets that setting, for this process only,
// to the longest blink GTK allows, and has the page start its caret again
// (caret_restart.js): the caret stays shown and nothing wakes to draw it.
// The next key press, mouse button pressed on a page, or window focus gives
// the setting back to the desktop and starts the caret again, blinking.
//
// While the input method composes text the caret cannot be started again:
// it blinks on, and the time-out counts again from then. The desktop's
// settings are read each time: "gtk-cursor-blink" (a caret that does not
// blink needs nothing) and "gtk-cursor-blink-timeout" (in seconds).
//
// Main thread only, once GTK has been initialised; made with the window and
// destroyed before it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <list>

namespace quillory::platform::linux_backend {

class CaretBlinkTimeout {
 public:
  // `window` is watched for key presses and focus; `page_on_screen` gives
  // the view whose caret is started again at the time-out, or nullptr.
  CaretBlinkTimeout(GtkWidget* window, std::function<WebKitWebView*()> page_on_screen);
  ~CaretBlinkTimeout();
  CaretBlinkTimeout(const CaretBlinkTimeout&) = delete;
  CaretBlinkTimeout& operator=(const CaretBlinkTimeout&) = delete;

  // Watches a view for mouse buttons pressed on it: each web view of the
  // window, when it is made.
  void watch(WebKitWebView* view);

  // Puts the script world that starts a caret again into a page's content,
  // for the pages at `allowed_origins` (as webkit_user_script_new takes them).
  static void add_script_world(WebKitUserContentManager* content, const char* const* allowed_origins);

 private:
  void input_seen();
  void arm();
  void rest();
  void go_to_rest();
  void start_caret_again_soon();
  void start_caret_again();
  [[nodiscard]] gint64 timeout_microseconds() const;

  static gboolean on_key_press(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_timeout(gpointer self);
  static gboolean on_setting_delivered(gpointer self);
  static void on_composing_told(GObject* view, GAsyncResult* result, gpointer self);

  GtkWidget* window_;  // nullptr once destroyed
  GtkSettings* settings_;
  std::list<WebKitWebView*> views_;  // each nullptr once destroyed; a list, so that the addresses hold
  std::function<WebKitWebView*()> page_on_screen_;
  gint64 last_input_ = 0;         // monotonic microseconds
  gint64 asked_after_input_ = 0;  // last_input_ when the page was asked whether it composes
  guint timeout_source_ = 0;
  guint start_again_source_ = 0;
  GCancellable* cancellable_;  // of the page's answer still to come
  bool at_rest_ = false;
};

}  // namespace quillory::platform::linux_backend
