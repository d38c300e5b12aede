// quillory-file-panel: asks the desktop portal for one open or save panel
// and prints the chosen path (file_panel_helper.h says why it is a process
// of its own and how the program speaks with it).
//
//   quillory-file-panel open|save --title TITLE [--name NAME] [--parent HANDLE]
//                       [--filter NAME [--extension EXT]...]...
//
// Exit status 0: the panel was answered; standard output holds the chosen
// path and a newline, or nothing for a cancel. 1: the portal did not show a
// panel (not on the bus, or it refused) or ended before it answered; 2: a
// command line it does not read.
// Messages go to standard error only.
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/file_panel_helper.h"

namespace {

using quillory::platform::FileFilter;
using quillory::platform::linux_backend::case_insensitive_pattern;
using quillory::platform::linux_backend::FilePanelKind;
using quillory::platform::linux_backend::FilePanelRequest;

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";

enum ExitStatus { kAnswered = 0, kNoPanel = 1, kBadCommandLine = 2 };

// The portal's response codes (org.freedesktop.portal.Request.Response).
constexpr guint32 kResponseSuccess = 0;

struct Waiting {
  GMainLoop* loop = nullptr;
  bool answered = false;
  bool portal_gone = false;
  std::optional<std::string> path;
  bool refused_uri = false;
};

// A portal that ends before it answers never will: the program is told so
// rather than left waiting.
void on_portal_gone(GDBusConnection*, const char*, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->answered) return;
  waiting->portal_gone = true;
  g_main_loop_quit(waiting->loop);
}

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  guint32 response = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  const char** uris = nullptr;
  if (response == kResponseSuccess && g_variant_lookup(results, "uris", "^a&s", &uris) &&
      uris[0] != nullptr) {
    // Only a local file has a path; the panel asks for local files only.
    if (char* path = g_filename_from_uri(uris[0], nullptr, nullptr)) {
      waiting->path = path;
      g_free(path);
    } else {
      waiting->refused_uri = true;
    }
  }
  g_free(uris);
  g_variant_unref(results);
  waiting->answered = true;
  g_main_loop_quit(waiting->loop);
}

// The portal's (sa(us)) of a filter: its name and a glob per extension.
GVariant* portal_filter(const FileFilter& filter) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const std::string& extension : filter.extensions) {
    g_variant_builder_add(&patterns, "(us)", 0u, case_insensitive_pattern(extension).c_str());
  }
  return g_variant_new("(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
}

GVariant* panel_options(const FilePanelRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "accept_label",
                        g_variant_new_string(request.kind == FilePanelKind::Save ? "_Save" : "_Open"));
  if (!request.filters.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& filter : request.filters)
      g_variant_builder_add_value(&filters, portal_filter(filter));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    // As in GTK's own panel, the first filter is the one in use.
    g_variant_builder_add(&options, "{sv}", "current_filter", portal_filter(request.filters.front()));
  }
  if (request.kind == FilePanelKind::Save && !request.current_name.empty()) {
    g_variant_builder_add(&options, "{sv}", "current_name",
                          g_variant_new_string(request.current_name.c_str()));
  }
  return g_variant_builder_end(&options);
}

// The object path of the Request the portal makes for `token`, known before
// the call so that its Response cannot come before the subscription.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

guint subscribe(GDBusConnection* bus, const std::string& path, Waiting& waiting) {
  return g_dbus_connection_signal_subscribe(bus, kPortalName, kRequest, "Response", path.c_str(), nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiting, nullptr);
}

int ask_portal(const FilePanelRequest& request) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "quillory-file-panel: no session bus: %s\n", error->message);
    g_error_free(error);
    return kNoPanel;
  }
  const std::string token = "quillory" + std::to_string(g_random_int());
  const std::string expected_path = request_path(bus, token);
  Waiting waiting;
  waiting.loop = g_main_loop_new(nullptr, FALSE);
  guint subscription = subscribe(bus, expected_path, waiting);

  const char* method = request.kind == FilePanelKind::Save ? "SaveFile" : "OpenFile";
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kFileChooser, method,
                                  g_variant_new("(ss@a{sv})", request.parent_window.c_str(),
                                                request.title.c_str(), panel_options(request, token)),
                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
  int status = kAnswered;
  if (reply == nullptr) {
    std::fprintf(stderr, "quillory-file-panel: the portal refused the panel: %s\n", error->message);
    g_error_free(error);
    status = kNoPanel;
  } else {
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal older than handle_token names the Request itself.
    if (expected_path != handle) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      subscription = subscribe(bus, handle, waiting);
    }
    g_variant_unref(reply);
    const guint watch = g_bus_watch_name_on_connection(bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       nullptr, on_portal_gone, &waiting, nullptr);
    if (!waiting.answered) g_main_loop_run(waiting.loop);
    g_bus_unwatch_name(watch);
    if (waiting.portal_gone) {
      std::fprintf(stderr, "quillory-file-panel: the portal ended without an answer\n");
      status = kNoPanel;
    } else if (waiting.refused_uri) {
      std::fprintf(stderr, "quillory-file-panel: the chosen file is not a local file\n");
    } else if (waiting.path) {
      std::printf("%s\n", waiting.path->c_str());
    }
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(waiting.loop);
  g_object_unref(bus);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing of the program's but standard input, output and error, whatever
  // started it; and no panel left behind on screen once the program is gone.
  static_cast<void>(close_range(3, ~0u, 0));
  static_cast<void>(prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0));

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<FilePanelRequest> request =
      quillory::platform::linux_backend::parse_file_panel_helper_arguments(arguments);
  if (!request) {
    std::fprintf(stderr,
                 "usage: quillory-file-panel open|save --title TITLE [--name NAME] [--parent HANDLE] "
                 "[--filter NAME [--extension EXT]...]...\n");
    return kBadCommandLine;
  }
  return ask_portal(*request);
}
