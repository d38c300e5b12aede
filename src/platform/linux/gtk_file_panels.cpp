#include "platform/linux/gtk_file_panels.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

namespace quillory::platform::linux_backend {

namespace {

void warn(std::string_view what) {
  std::fprintf(stderr, "quillory: %.*s\n", static_cast<int>(what.size()), what.data());
}

// The program's window: the active toplevel, else the first one shown.
GtkWindow* program_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_mapped(GTK_WIDGET(window)))
      continue;
    if (found == nullptr || gtk_window_is_active(window)) found = window;
  }
  g_list_free(windows);
  return found;
}

// The window's name for the portal, as its "parent_window" argument takes
// it; on Wayland a handle exported through xdg-foreign for as long as this
// lives. Empty when there is no window or it cannot be named: the portal
// then shows the panel on its own.
class ParentWindowHandle {
 public:
  explicit ParentWindowHandle(GdkWindow* window) {
    if (window == nullptr) return;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(window)) {
      char name[32];
      std::snprintf(name, sizeof name, "x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(window)));
      handle_ = name;
      return;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_WINDOW(window)) export_on_wayland(window);
#endif
  }
  ~ParentWindowHandle() {
#ifdef GDK_WINDOWING_WAYLAND
    if (exported_ != nullptr) {
      // The window may have been closed while the panel was open.
      if (!gdk_window_is_destroyed(exported_)) gdk_wayland_window_unexport_handle(exported_);
      g_object_unref(exported_);
    }
#endif
  }
  ParentWindowHandle(const ParentWindowHandle&) = delete;
  ParentWindowHandle& operator=(const ParentWindowHandle&) = delete;

  [[nodiscard]] const std::string& handle() const {
    return handle_;
  }

 private:
#ifdef GDK_WINDOWING_WAYLAND
  struct Export {
    GMainLoop* loop;
    std::string handle;
    bool done = false;
  };

  static void on_exported(GdkWindow*, const char* handle, gpointer data) {
    auto* exported = static_cast<Export*>(data);
    if (handle != nullptr) exported->handle = handle;
    exported->done = true;
    g_main_loop_quit(exported->loop);
  }

  // The compositor answers from the main loop; it goes on meanwhile, as
  // it does under the panel.
  void export_on_wayland(GdkWindow* window) {
    Export exported{g_main_loop_new(nullptr, FALSE), {}};
    if (gdk_wayland_window_export_handle(window, on_exported, &exported, nullptr)) {
      exported_ = GDK_WINDOW(g_object_ref(window));
      if (!exported.done) g_main_loop_run(exported.loop);
      if (!exported.handle.empty()) handle_ = "wayland:" + exported.handle;
    }
    g_main_loop_unref(exported.loop);
  }
#endif

  std::string handle_;
  GdkWindow* exported_ = nullptr;
};

}  // namespace

// The window a panel belongs to, for as long as the panel is open. Once the
// window is destroyed (the user closed it, or the page did), `closing` is
// cancelled and the panel ends as a cancel, whatever it waits for, so that
// the application ends with its window as it does without a panel.
// Without a window, `closing` is never cancelled.
class PanelParent {
 public:
  explicit PanelParent(GtkWindow* window) : window_(window), closing_(g_cancellable_new()) {
    if (window_ == nullptr) return;
    g_object_ref(window_);  // the handler below stays ours to disconnect
    on_destroy_ = g_signal_connect_swapped(window_, "destroy", G_CALLBACK(g_cancellable_cancel), closing_);
  }
  ~PanelParent() {
    if (window_ != nullptr) {
      // A destroyed window has dropped its handlers already.
      if (g_signal_handler_is_connected(window_, on_destroy_))
        g_signal_handler_disconnect(window_, on_destroy_);
      g_object_unref(window_);
    }
    g_object_unref(closing_);
  }
  PanelParent(const PanelParent&) = delete;
  PanelParent& operator=(const PanelParent&) = delete;

  [[nodiscard]] GdkWindow* gdk_window() const {
    return window_ != nullptr && !g_cancellable_is_cancelled(closing_)
               ? gtk_widget_get_window(GTK_WIDGET(window_))
               : nullptr;
  }
  [[nodiscard]] GCancellable* closing() const { return closing_; }

 private:
  GtkWindow* window_;
  GCancellable* closing_;
  gulong on_destroy_ = 0;
};

namespace {

void hide_panel(GCancellable*, gpointer panel) {
  // Ends gtk_native_dialog_run's loop, and the panel's grab with it.
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(panel));
}

// GTK drops a close request (GDK_DELETE) for every window but the one that
// holds the grab, as GTK's own modal panel does while it is open: the
// program's window could not be closed. While this lives, each event comes
// here before GTK: a close request for the program's window ends the panel,
// and its grab, at once, and GTK then handles the request as usual. GTK's
// own handler, which it sets at start-up and nothing else replaces, is put
// back afterwards. Without a window, nothing changes.
class CloseRequestsPassThePanel {
 public:
  explicit CloseRequestsPassThePanel(const PanelParent& parent)
      : parent_(parent), installed_(parent.gdk_window() != nullptr) {
    if (installed_) gdk_event_handler_set(on_event, this, nullptr);
  }
  ~CloseRequestsPassThePanel() {
    if (installed_) gdk_event_handler_set(gtk_handles, nullptr, nullptr);
  }
  CloseRequestsPassThePanel(const CloseRequestsPassThePanel&) = delete;
  CloseRequestsPassThePanel& operator=(const CloseRequestsPassThePanel&) = delete;

 private:
  static void gtk_handles(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

  static void on_event(GdkEvent* event, gpointer data) {
    const PanelParent& parent = static_cast<CloseRequestsPassThePanel*>(data)->parent_;
    if (event->type == GDK_DELETE && event->any.window != nullptr && event->any.window == parent.gdk_window())
      g_cancellable_cancel(parent.closing());
    gtk_main_do_event(event);
  }

  const PanelParent& parent_;
  bool installed_;
};

// Until the user answers, or the program's window is going: then the panel
// is hidden at once and the answer is a cancel.
std::optional<std::string> run_gtk_panel(const FilePanelRequest& request, const PanelParent& parent) {
  GCancellable* closing = parent.closing();
  if (g_cancellable_is_cancelled(closing)) return std::nullopt;
  const bool save = request.kind == FilePanelKind::Save;
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* panel = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action,
                                                            save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.current_name.empty())
      gtk_file_chooser_set_current_name(chooser, request.current_name.c_str());
  }
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }

  std::optional<std::string> chosen;
  const gulong hiding = g_cancellable_connect(closing, G_CALLBACK(hide_panel), panel, nullptr);
  gint response = GTK_RESPONSE_NONE;
  {
    const CloseRequestsPassThePanel close_requests(parent);
    response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel));
  }
  g_cancellable_disconnect(closing, hiding);
  if (response == GTK_RESPONSE_ACCEPT && !g_cancellable_is_cancelled(closing)) {
    if (char* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  g_object_unref(panel);
  return chosen;
}

}  // namespace

std::optional<std::string> GtkFilePanels::run_panel(FilePanelRequest request) {
  const PanelParent parent(program_window());
  if (portal_serves_file_panels()) return run_portal_panel(std::move(request), parent);
  return run_gtk_panel(request, parent);
}

std::optional<std::string> GtkFilePanels::run_portal_panel(FilePanelRequest request,
                                                           const PanelParent& parent) {
  if (!helper_) helper_ = find_file_panel_helper();
  if (!helper_) {
    warn(error_message(FilePanelHelperError::NotFound));
    return std::nullopt;
  }
  const ParentWindowHandle handle(parent.gdk_window());
  request.parent_window = handle.handle();
  auto chosen = run_file_panel_helper(*helper_, request, parent.closing());
  if (!chosen) {
    warn(error_message(chosen.error()));
    return std::nullopt;
  }
  return std::move(chosen).value();
}

std::optional<std::string> GtkFilePanels::choose_file_to_open(const std::string& title,
                                                              const std::vector<FileFilter>& filters) {
  FilePanelRequest request;
  request.title = title;
  request.filters = filters;
  return run_panel(std::move(request));
}

std::optional<std::string> GtkFilePanels::choose_file_to_save(const std::string& title,
                                                              const std::string& default_name,
                                                              const std::vector<FileFilter>& filters) {
  FilePanelRequest request;
  request.kind = FilePanelKind::Save;
  request.title = title;
  request.current_name = default_name;
  request.filters = filters;
  return run_panel(std::move(request));
}

}  // namespace quillory::platform::linux_backend
