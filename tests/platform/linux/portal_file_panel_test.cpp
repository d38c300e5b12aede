// A file panel of the program's opens through the real desktop portal
// (xdg-desktop-portal with its GTK backend, started by portal_session.sh
// on the test's own bus, GTK_USE_PORTAL=1), although the process is not
// dumpable: the portal opens /proc/PID/root of its caller and refuses one it
// cannot read. The portal's panel, a window of the backend's process, is
// found on the display by its title and answered with Escape.
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/crash_dumps.h"
#include "platform/linux/gtk_file_panels.h"

namespace quillory::platform::linux_backend {
namespace {

constexpr char kTitle[] = "Restore backup";

std::string output_of(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Looks for the portal's panel every fifth of a second and, once it is
// there, answers it with Escape (again, until the panel ends).
struct PortalPanelWatch {
  PortalPanelWatch() { source = g_timeout_add(200, look, this); }
  ~PortalPanelWatch() { g_source_remove(source); }

  static gboolean look(gpointer data) {
    auto* watch = static_cast<PortalPanelWatch*>(data);
    const std::string found = output_of(std::string("xdotool search --name '^") + kTitle + "$' 2>/dev/null");
    const std::string window = found.substr(0, found.find('\n'));
    if (window.empty()) return G_SOURCE_CONTINUE;
    watch->shown = true;
    if (std::system(("xdotool key --window " + window + " Escape").c_str()) != 0) return G_SOURCE_CONTINUE;
    return G_SOURCE_CONTINUE;
  }

  bool shown = false;
  guint source;
};

TEST(PortalFilePanel, OpensInAProcessThatIsNotDumpable) {
  ASSERT_STREQ(std::getenv("GTK_USE_PORTAL"), "1");
  ASSERT_TRUE(keep_memory_out_of_crash_dumps());
  GtkFilePanels panels;
  std::optional<std::string> chosen;
  {
    PortalPanelWatch watch;
    chosen = panels.choose_file_to_open(kTitle, {{"Vault", {"json"}}});
    EXPECT_TRUE(watch.shown) << "the portal showed no panel: it refused the program";
  }
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "the program is dumpable after the panel";
  struct rlimit core {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, 0u);
  EXPECT_EQ(core.rlim_max, 0u);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
