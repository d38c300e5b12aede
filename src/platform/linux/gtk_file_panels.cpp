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

std::optional<std::string> run_gtk_panel(const FilePanelRequest& request) {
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
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel)) == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  g_object_unref(panel);
  return chosen;
}

// The program's window: the active toplevel, else the first one shown.
GdkWindow* program_window() {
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
  return found != nullptr ? gtk_widget_get_window(GTK_WIDGET(found)) : nullptr;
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
    if (exported_ != nullptr) gdk_wayland_window_unexport_handle(exported_);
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
      exported_ = window;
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

std::optional<std::string> GtkFilePanels::run_panel(FilePanelRequest request) {
  if (portal_serves_file_panels()) return run_portal_panel(std::move(request));
  return run_gtk_panel(request);
}

std::optional<std::string> GtkFilePanels::run_portal_panel(FilePanelRequest request) {
  if (!helper_) helper_ = find_file_panel_helper();
  if (!helper_) {
    warn(error_message(FilePanelHelperError::NotFound));
    return std::nullopt;
  }
  const ParentWindowHandle parent(program_window());
  request.parent_window = parent.handle();
  auto chosen = run_file_panel_helper(*helper_, request);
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
