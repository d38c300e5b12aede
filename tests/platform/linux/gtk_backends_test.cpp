// The GTK backends on a real X display (Xvfb): main-thread jobs, the
// clipboard read back by another program (xclip), and the file panels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/crash_dumps.h"
#include "platform/linux/gtk_file_panels.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/gtk_pasteboard.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

namespace quillory::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far beyond what any step takes on a loaded machine; only a fault reaches it.
constexpr auto kDeadline = 60s;

// Dispatches whatever is ready on the main context, without waiting.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Runs the main loop until `done` holds; false if it still does not at the deadline.
template <class Predicate>
bool iterate_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

// A round trip to the X server, then every event it had sent by then is
// handled: what our own requests caused (selection owner changes) has arrived.
void sync_with_display() {
  gdk_display_sync(gdk_display_get_default());
  drain();
}

// Runs a shell command on another thread while this one serves the
// clipboard, and returns what it printed. xclip's error output is dropped.
std::string run_while_iterating(const std::string& command) {
  auto output = std::async(std::launch::async, [command] {
    std::string text;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    pclose(pipe);
    return text;
  });
  EXPECT_TRUE(iterate_until([&] { return output.wait_for(0ms) == std::future_status::ready; }));
  return output.get();
}

std::string clipboard(const std::string& target = "UTF8_STRING") {
  return run_while_iterating("xclip -selection clipboard -o -t '" + target + "'");
}

// Another program copies text. xclip keeps serving it in the background
// until something else takes the clipboard; its output must go nowhere or
// the command never ends.
void other_program_copies(const std::string& text) {
  std::string command = "printf '%s' '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// ---- the main thread ----

TEST(GtkMainThread, KnowsTheThreadThatMadeIt) {
  GtkMainThread main_thread;
  EXPECT_TRUE(main_thread.is_current());
  bool elsewhere = true;
  std::thread([&] { elsewhere = main_thread.is_current(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(GtkMainThread, RunSyncOnTheMainThreadRunsAtOnce) {
  GtkMainThread main_thread;
  int runs = 0;
  main_thread.run_sync([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(GtkMainThread, RunSyncFromAWorkerRunsTheJobOnTheMainLoopAndWaits) {
  GtkMainThread main_thread;
  const auto main_id = std::this_thread::get_id();
  std::atomic<bool> returned{false};
  std::thread::id ran_on;
  drain();  // so that what becomes ready next is the worker's job
  std::thread worker([&] {
    main_thread.run_sync([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  // Nobody iterates the loop yet: the job waits for it, never runs on the worker.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!g_main_context_pending(nullptr) && !returned.load() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(iterate_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ran_on, main_id);
}

// ---- the clipboard ----

class GtkPasteboardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leave the clipboard to nobody for the next test.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    sync_with_display();
  }
  GtkPasteboard pasteboard;
};

TEST_F(GtkPasteboardTest, AWriteOffersTheTextWithThePasswordManagerHint) {
  const std::string text = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x98\x83 with spaces";
  auto count = pasteboard.write_concealed(text);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, pasteboard.change_count());

  std::string targets = clipboard("TARGETS");
  for (const char* target :
       {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "x-kde-passwordManagerHint"}) {
    EXPECT_NE(targets.find(target), std::string::npos) << target << " missing from:\n" << targets;
  }
  EXPECT_EQ(clipboard("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(clipboard("UTF8_STRING"), text);
  EXPECT_EQ(clipboard("text/plain;charset=utf-8"), text);
}

TEST_F(GtkPasteboardTest, EveryWriteRaisesTheCountOnceEvenWhenItReplacesOurOwnCopy) {
  auto first = pasteboard.write_concealed("first");
  auto second = pasteboard.write_concealed("second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + 1);
  sync_with_display();
  EXPECT_EQ(pasteboard.change_count(), *second);
  EXPECT_EQ(clipboard(), "second");
  EXPECT_EQ(pasteboard.change_count(), *second);
}

TEST_F(GtkPasteboardTest, EmptyTextIsWrittenToo) {
  auto count = pasteboard.write_concealed("");
  ASSERT_TRUE(count.has_value());
  EXPECT_NE(clipboard("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(clipboard(), "");
}

TEST_F(GtkPasteboardTest, AnotherProgramsCopyRaisesTheCountAndClearLeavesItAlone) {
  auto ours = pasteboard.write_concealed("ours");
  ASSERT_TRUE(ours.has_value());
  other_program_copies("theirs");
  EXPECT_TRUE(iterate_until([&] { return pasteboard.change_count() == *ours + 1; }));
  pasteboard.clear();
  sync_with_display();
  EXPECT_EQ(pasteboard.change_count(), *ours + 1);
  EXPECT_EQ(clipboard(), "theirs");
}

TEST_F(GtkPasteboardTest, ClearRemovesOurCopyAndRaisesTheCount) {
  auto ours = pasteboard.write_concealed("secret text");
  ASSERT_TRUE(ours.has_value());
  ASSERT_EQ(clipboard(), "secret text");
  pasteboard.clear();
  EXPECT_EQ(pasteboard.change_count(), *ours + 1);
  EXPECT_EQ(clipboard(), "");
  EXPECT_EQ(clipboard("TARGETS"), "");
  pasteboard.clear();  // a second clear finds nothing of ours
  EXPECT_EQ(pasteboard.change_count(), *ours + 1);
}

// A clipboard that refuses the next offer (another client holds a grab, the
// display went away) and takes every other one.
bool refuse_next_offer = false;
gboolean offer_unless_refused(GtkClipboard* clipboard, const GtkTargetEntry* targets, guint count,
                              GtkClipboardGetFunc get, GtkClipboardClearFunc clear, gpointer data) {
  if (std::exchange(refuse_next_offer, false)) return FALSE;
  return gtk_clipboard_set_with_data(clipboard, targets, count, get, clear, data);
}

TEST_F(GtkPasteboardTest, ARefusedWriteLeavesThePreviousCopyOursToClear) {
  GtkPasteboard refusing(&offer_unless_refused);
  auto first = refusing.write_concealed("first password");
  ASSERT_TRUE(first.has_value());
  refuse_next_offer = true;
  EXPECT_FALSE(refusing.write_concealed("second password").has_value());
  EXPECT_EQ(refusing.change_count(), *first);
  ASSERT_EQ(clipboard(), "first password");

  // The timed clear and every lock compare the count and then clear: the
  // first password must still be found and removed.
  refusing.clear();
  EXPECT_EQ(refusing.change_count(), *first + 1);
  EXPECT_EQ(clipboard(), "");
}

TEST(GtkPasteboard, GoingAwayTakesItsCopyWithIt) {
  {
    GtkPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.write_concealed("short-lived").has_value());
    ASSERT_EQ(clipboard(), "short-lived");
  }
  EXPECT_EQ(clipboard(), "");
}

// ---- the file panels ----

// The panel GtkFileChooserNative shows when no portal is in use.
GtkWidget* visible_file_dialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Acts on the panel once it is shown, from inside its nested loop.
struct PanelScript {
  std::function<void(GtkWidget*)> act;
  bool done = false;

  static gboolean poll(gpointer data) {
    auto* script = static_cast<PanelScript*>(data);
    GtkWidget* dialog = visible_file_dialog();
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    script->act(dialog);
    script->done = true;
    return G_SOURCE_REMOVE;
  }
  void arm() { g_timeout_add(20, poll, this); }
};

// Cancels a panel still open at the deadline, so that a test whose script
// went wrong fails instead of waiting forever in the panel's loop.
class PanelWatchdog {
 public:
  PanelWatchdog() : source_(g_timeout_add_seconds(static_cast<guint>(kDeadline.count()), fire, this)) {}
  ~PanelWatchdog() {
    if (!fired_) g_source_remove(source_);
  }
  PanelWatchdog(const PanelWatchdog&) = delete;
  PanelWatchdog& operator=(const PanelWatchdog&) = delete;

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<PanelWatchdog*>(data);
    self->fired_ = true;
    ADD_FAILURE() << "the panel was still open at the deadline";
    if (GtkWidget* dialog = visible_file_dialog())
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  bool fired_ = false;
  guint source_;
};

class GtkFilePanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("quillory-panels-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const char* name : {"export.csv", "OTHER.CSV", "notes.txt"}) std::ofstream(folder / name) << "x\n";
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  GtkFilePanels panels;
  PanelWatchdog watchdog;
};

std::vector<std::string> filter_names(GtkWidget* dialog) {
  std::vector<std::string> names;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  for (GSList* item = filters; item != nullptr; item = item->next) {
    names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
  }
  g_slist_free(filters);
  return names;
}

bool filter_accepts(GtkWidget* dialog, const char* name) {
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// The path the panel would answer now.
std::string chosen_path(GtkWidget* dialog) {
  std::string path;
  if (char* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    path = selected;
    g_free(selected);
  }
  return path;
}

TEST_F(GtkFilePanelsTest, AnOpenPanelAnswersTheChosenFile) {
  const std::string chosen = (folder / "OTHER.CSV").string();
  PanelScript script{[&](GtkWidget* dialog) {
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), "Import CSV");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(filter_names(dialog), (std::vector<std::string>{"CSV"}));
    EXPECT_TRUE(filter_accepts(dialog, "export.csv"));
    EXPECT_TRUE(filter_accepts(dialog, "OTHER.CSV"));
    EXPECT_FALSE(filter_accepts(dialog, "notes.txt"));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), chosen.c_str());
    // The folder loads in the background; the selection holds once it has.
    ASSERT_TRUE(iterate_until([&] { return chosen_path(dialog) == chosen; }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }};
  script.arm();
  auto answer = panels.choose_file_to_open("Import CSV", {{"CSV", {"csv"}}});
  EXPECT_TRUE(script.done);
  EXPECT_EQ(answer, chosen);
}

// Runs one command at a time on another thread, while the panel's loop
// goes on here.
class Command {
 public:
  void start(std::string command) {
    running_ = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
  }
  [[nodiscard]] bool running() const {
    return running_.valid() && running_.wait_for(0ms) != std::future_status::ready;
  }
  // The finished command's exit status; 0 when none ran.
  [[nodiscard]] int status() { return running_.valid() ? running_.get() : 0; }

 private:
  std::future<int> running_;
};

// Whether a popup (the location field's completions) is shown.
bool a_popup_is_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_visible(GTK_WIDGET(window)))
      shown = true;
  }
  g_list_free(windows);
  return shown;
}

// Types a path into the panel the way a user does: focus it, open the
// location field with Ctrl+L, type, press Return. Each key goes out only
// once the panel shows that the one before has taken effect.
struct Typist {
  explicit Typist(std::string path_to_type) : path(std::move(path_to_type)) {}

  std::string path;
  std::size_t steps_done = 0;
  std::string failure;
  Command xdotool;
  bool sent = false;   // the current step's command has been started
  bool ended = false;  // the ticks have stopped

  static GtkWidget* focused_location_field(GtkWidget* dialog) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    bool is_location = focus != nullptr && GTK_IS_ENTRY(focus) &&
                       std::string(G_OBJECT_TYPE_NAME(focus)) == "GtkFileChooserEntry";
    return is_location && gtk_widget_get_mapped(focus) ? focus : nullptr;
  }

  struct Step {
    const char* name;
    std::function<bool(GtkWidget*)> ready;           // the panel is ready for the command
    std::function<std::string(GtkWidget*)> command;  // an xdotool command
    // For a step that can be repeated: it has taken effect. The command is
    // sent again until it has (the X window may not be viewable yet when
    // GTK already counts the panel as mapped). Other steps are sent once.
    std::function<bool(GtkWidget*)> taken = nullptr;
  };

  std::vector<Step> steps() const {
    return {
        {"focus the panel", [](GtkWidget* d) { return gtk_widget_get_mapped(d) != FALSE; },
         [](GtkWidget* d) {
           // The pointer goes to a corner, away from the completions popup.
           return "xdotool mousemove 0 0 windowfocus --sync " +
                  std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(d)));
         },
         [](GtkWidget* d) { return gtk_window_is_active(GTK_WINDOW(d)) != FALSE; }},
        {"open the location field", [](GtkWidget* d) { return gtk_window_is_active(GTK_WINDOW(d)) != FALSE; },
         [](GtkWidget*) { return std::string("xdotool key ctrl+l"); }},
        {"type the path", [](GtkWidget* d) { return focused_location_field(d) != nullptr; },
         [this](GtkWidget*) { return "xdotool type --delay 10 '" + path + "'"; }},
        {"press Return",
         [this](GtkWidget* d) {
           // The panel takes the typed text as its choice in the background
           // (its Open button turns sensitive then); Return before that
           // does nothing.
           GtkWidget* field = focused_location_field(d);
           GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
           return field != nullptr && gtk_entry_get_text(GTK_ENTRY(field)) == path && !a_popup_is_shown() &&
                  open != nullptr && gtk_widget_is_sensitive(open);
         },
         [](GtkWidget*) { return std::string("xdotool key Return"); }},
    };
  }

  void fail(std::string why) {
    failure = std::move(why);
    if (GtkWidget* dialog = visible_file_dialog())
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<Typist*>(data);
    gboolean again = self->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    self->ended = again == G_SOURCE_REMOVE;
    return again;
  }

  // One look at the panel; false once there is nothing more to do.
  bool step() {
    if (xdotool.running()) return true;
    const auto all = steps();
    if (steps_done == all.size()) return false;  // Return is pressed: the panel closes by itself
    GtkWidget* dialog = visible_file_dialog();
    if (dialog == nullptr) return true;
    const Step& current = all[steps_done];
    if (current.taken) {
      if (current.taken(dialog)) {
        static_cast<void>(xdotool.status());
        sent = false;
        ++steps_done;
        return true;
      }
      if (sent) static_cast<void>(xdotool.status());  // failed or not yet seen: send again
    } else if (sent) {
      sent = false;
      if (xdotool.status() != 0) {
        fail(std::string("xdotool failed at: ") + current.name);
        return false;
      }
      ++steps_done;
      return true;
    }
    if (!current.ready(dialog)) return true;
    xdotool.start(current.command(dialog) + " >/dev/null 2>&1");
    sent = true;
    return true;
  }
};

TEST_F(GtkFilePanelsTest, APathTypedIntoThePanelIsTheAnswer) {
  Typist typist((folder / "export.csv").string());
  guint ticking = g_timeout_add(20, Typist::tick, &typist);
  auto answer = panels.choose_file_to_open("Choose by typing", {{"CSV", {"csv"}}});
  if (!typist.ended) g_source_remove(ticking);
  const auto all = typist.steps();
  EXPECT_EQ(typist.failure, "");
  EXPECT_EQ(typist.steps_done, all.size())
      << "stuck at: " << all[std::min(typist.steps_done, all.size() - 1)].name;
  EXPECT_EQ(answer, typist.path);
}

TEST_F(GtkFilePanelsTest, ACancelledPanelAnswersNothing) {
  PanelScript script{[](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }};
  script.arm();
  EXPECT_EQ(panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}}), std::nullopt);
  EXPECT_TRUE(script.done);
}

TEST_F(GtkFilePanelsTest, ASavePanelProposesTheDefaultNameAndAnswersThePath) {
  const std::string expected = (folder / "quillory-backup.json").string();
  PanelScript script{[&](GtkWidget* dialog) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "quillory-backup.json");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // The folder changes in the background; accepting before it has would
    // answer the old folder, or be dropped by the panel's own checks.
    ASSERT_TRUE(iterate_until([&] { return chosen_path(dialog) == expected; }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }};
  script.arm();
  auto answer = panels.choose_file_to_save("Back up vault", "quillory-backup.json", {{"JSON", {"json"}}});
  EXPECT_TRUE(script.done);
  EXPECT_EQ(answer, expected);
}

// GTK's own panel runs in this process: nothing about it may make the
// process readable by the user's other processes.
TEST_F(GtkFilePanelsTest, TheProcessStaysNotDumpableWhileGtksOwnPanelIsOpen) {
  ASSERT_EQ(std::getenv("GTK_USE_PORTAL"), nullptr);
  ASSERT_TRUE(keep_memory_out_of_crash_dumps());
  int dumpable_meanwhile = -1;
  uid_t memory_owner_meanwhile = getuid() + 1;
  PanelScript script{[&](GtkWidget* dialog) {
    dumpable_meanwhile = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    struct stat memory {};
    if (stat("/proc/self/mem", &memory) == 0) memory_owner_meanwhile = memory.st_uid;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }};
  script.arm();
  EXPECT_EQ(panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}}), std::nullopt);
  ASSERT_TRUE(script.done);
  EXPECT_EQ(dumpable_meanwhile, 0);
  EXPECT_EQ(memory_owner_meanwhile, 0u) << "/proc/PID/mem belonged to the user while the panel was open";
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

TEST_F(GtkFilePanelsTest, MainThreadJobsRunWhileAPanelIsOpen) {
  GtkMainThread main_thread;
  std::atomic<bool> job_ran{false};
  bool ran_before_close = false;
  std::thread worker;
  GtkWidget* panel = nullptr;
  auto started = std::chrono::steady_clock::now();
  // Only the panel's own loop runs from here on: nothing else iterates.
  auto close_when_done = [&]() -> gboolean {
    if (!job_ran.load() && std::chrono::steady_clock::now() - started < kDeadline) return G_SOURCE_CONTINUE;
    ran_before_close = job_ran.load();
    gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  };
  PanelScript script{[&](GtkWidget* dialog) {
    panel = dialog;
    started = std::chrono::steady_clock::now();
    worker = std::thread([&] { main_thread.run_sync([&] { job_ran = true; }); });
    g_timeout_add(
        10, [](gpointer data) -> gboolean { return (*static_cast<decltype(close_when_done)*>(data))(); },
        &close_when_done);
  }};
  script.arm();
  EXPECT_EQ(panels.choose_file_to_open("Import CSV", {}), std::nullopt);
  if (!job_ran.load()) iterate_until([&] { return job_ran.load(); });
  worker.join();
  EXPECT_TRUE(ran_before_close);
}

}  // namespace
}  // namespace quillory::platform::linux_backend
