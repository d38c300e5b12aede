// The program's file panels where the desktop portal serves them (the real
// xdg-desktop-portal with its GTK backend, started by portal_session.sh on
// the test's own bus, GTK_USE_PORTAL=1). The program is not dumpable, so
// the portal, which opens /proc/PID/root of its caller, could not serve it:
// the panel is asked for by the file panel helper, a child process, and
// attached to the program's window. The portal's panel, a window of the
// backend's process, is found on the display by its title; each check of
// the program runs while that panel is still on screen, before the test
// answers it.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/crash_dumps.h"
#include "platform/linux/gtk_file_panels.h"

namespace quillory::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// The file panel helper, named at run time: run as root, portal_session.sh
// hands the test a copy that the user nobody can reach, wherever the build
// tree lies. Empty when unset.
fs::path file_panel_helper() {
  const char* named = std::getenv("QUILLORY_FILE_PANEL_HELPER");
  return named == nullptr ? fs::path() : fs::path(named);
}

std::string output_of(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Whether a child of this process runs `program`.
bool a_child_runs(const fs::path& program) {
  const std::string own = std::to_string(getpid());
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator("/proc", failed)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto after_name = line.rfind(") ");
    if (after_name == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + after_name + 2, "%c %ld", &state, &parent) != 2) continue;
    if (std::to_string(parent) != own) continue;
    std::error_code unreadable;
    if (fs::equivalent(fs::read_symlink(entry.path() / "exe", unreadable), program, unreadable)) return true;
  }
  return false;
}

// The window an X window is transient for, as xprop shows it; 0 for none.
unsigned long transient_for(const std::string& window) {
  const std::string shown = output_of("xprop -id " + window + " WM_TRANSIENT_FOR 2>/dev/null");
  const auto hash = shown.find("# ");
  return hash == std::string::npos ? 0 : std::strtoul(shown.c_str() + hash + 2, nullptr, 16);
}

// The program's window, shown and on the display.
struct ProgramWindow {
  ProgramWindow() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillory");
    gtk_widget_show(window);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!gtk_widget_get_mapped(window) && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  ~ProgramWindow() {
    if (window != nullptr) gtk_widget_destroy(window);
  }
  // As when the user closes it: the window is destroyed.
  void close() {
    gtk_widget_destroy(window);
    window = nullptr;
  }
  [[nodiscard]] unsigned long xid() const { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }

  GtkWidget* window;
};

// Looks for the portal's panel every fifth of a second. The first time it
// is there, notes what the program looks like meanwhile; then answers it
// with `keys` (again, until the panel ends).
struct PortalPanelWatch {
  PortalPanelWatch(std::string panel_title, std::string answer_keys)
      : title(std::move(panel_title)), keys(std::move(answer_keys)), helper(file_panel_helper()) {
    source = g_timeout_add(200, look, this);
  }
  ~PortalPanelWatch() { g_source_remove(source); }

  static gboolean look(gpointer data) {
    auto* watch = static_cast<PortalPanelWatch*>(data);
    const std::string found = output_of("xdotool search --name '^" + watch->title + "$' 2>/dev/null");
    const std::string window = found.substr(0, found.find('\n'));
    if (window.empty()) return G_SOURCE_CONTINUE;
    if (!watch->shown) {
      watch->shown = true;
      watch->dumpable_meanwhile = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
      struct stat memory {};
      if (stat("/proc/self/mem", &memory) == 0) watch->memory_owner_meanwhile = memory.st_uid;
      watch->helper_ran_meanwhile = a_child_runs(watch->helper);
      watch->panel_transient_for = transient_for(window);
    }
    static_cast<void>(std::system(("xdotool key --window " + window + " " + watch->keys).c_str()));
    return G_SOURCE_CONTINUE;
  }

  std::string title;
  std::string keys;
  fs::path helper;
  bool shown = false;
  int dumpable_meanwhile = -1;
  std::optional<uid_t> memory_owner_meanwhile;
  bool helper_ran_meanwhile = false;
  unsigned long panel_transient_for = 0;
  guint source;
};

class PortalFilePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(std::getenv("GTK_USE_PORTAL"), "1");
    ASSERT_TRUE(fs::is_regular_file(file_panel_helper()))
        << "QUILLORY_FILE_PANEL_HELPER names no file panel helper: " << file_panel_helper();
    ASSERT_TRUE(keep_memory_out_of_crash_dumps());
  }

  // What each panel must show while it is on screen.
  static void expect_served_by_the_helper(const PortalPanelWatch& watch, const ProgramWindow& window) {
    ASSERT_TRUE(watch.shown) << "the portal showed no panel";
    EXPECT_EQ(watch.dumpable_meanwhile, 0) << "the program was dumpable while the panel was open";
    // Not the user's: no process of the user can open /proc/PID/mem.
    EXPECT_EQ(watch.memory_owner_meanwhile, std::optional<uid_t>(0));
    EXPECT_TRUE(watch.helper_ran_meanwhile) << "no child ran " << watch.helper;
    EXPECT_EQ(watch.panel_transient_for, window.xid()) << "the panel is not attached to the program's window";
  }

  static void expect_still_not_dumpable() {
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "the program is dumpable after the panel";
    struct rlimit core {};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u);
  }

  GtkFilePanels panels{file_panel_helper()};
};

TEST_F(PortalFilePanel, OpensInAProcessThatIsNotDumpable) {
  ProgramWindow window;
  std::optional<std::string> chosen;
  {
    PortalPanelWatch watch("Restore backup", "Escape");
    chosen = panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}});
    expect_served_by_the_helper(watch, window);
  }
  EXPECT_EQ(chosen, std::nullopt);
  expect_still_not_dumpable();
}

// The window closed while the portal's panel is open: the panel ends as a
// cancel, its helper killed and reaped, and the portal takes its panel off
// the screen once its caller has gone.
TEST_F(PortalFilePanel, ClosingTheWindowEndsThePanelAndItsHelper) {
  ProgramWindow window;
  const unsigned long xid = window.xid();
  bool shown = false;
  bool helper_ran_meanwhile = false;
  unsigned long panel_transient_for = 0;
  struct Closer {
    ProgramWindow* window;
    bool* shown;
    bool* helper_ran_meanwhile;
    unsigned long* panel_transient_for;
  } closer{&window, &shown, &helper_ran_meanwhile, &panel_transient_for};
  const guint poll = g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Closer*>(data);
        const std::string found = output_of("xdotool search --name '^Restore backup$' 2>/dev/null");
        const std::string panel = found.substr(0, found.find('\n'));
        if (panel.empty()) return G_SOURCE_CONTINUE;
        *c->shown = true;
        *c->helper_ran_meanwhile = a_child_runs(file_panel_helper());
        *c->panel_transient_for = transient_for(panel);
        c->window->close();
        return G_SOURCE_REMOVE;
      },
      &closer);
  const std::optional<std::string> chosen =
      panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}});
  if (!shown) g_source_remove(poll);
  ASSERT_TRUE(shown) << "the portal showed no panel";
  EXPECT_TRUE(helper_ran_meanwhile) << "no child ran " << file_panel_helper();
  EXPECT_EQ(panel_transient_for, xid) << "the panel is not attached to the program's window";
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_FALSE(a_child_runs(file_panel_helper())) << "the helper outlived the panel";
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!output_of("xdotool search --name '^Restore backup$' 2>/dev/null").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(100000);
  }
  EXPECT_EQ(output_of("xdotool search --name '^Restore backup$' 2>/dev/null"), "")
      << "the portal's panel stayed on screen after its caller had gone";
  expect_still_not_dumpable();
}

TEST_F(PortalFilePanel, ASavePanelAnswersThePathWithTheProposedName) {
  ProgramWindow window;
  std::optional<std::string> chosen;
  {
    PortalPanelWatch watch("Back up vault", "Return");
    chosen = panels.choose_file_to_save("Back up vault", "quillory-backup.json", {{"JSON", {"json"}}});
    expect_served_by_the_helper(watch, window);
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(fs::path(*chosen).is_absolute()) << *chosen;
  EXPECT_EQ(fs::path(*chosen).filename(), "quillory-backup.json");
  expect_still_not_dumpable();
}

}  // namespace
}  // namespace quillory::platform::linux_backend
