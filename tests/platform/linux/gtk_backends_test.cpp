// The GTK backends on a real X display (Xvfb): main-thread jobs, the
// clipboard read back by another program (xclip), and the file panels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_file_panels.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/gtk_pasteboard.h"

namespace quillory::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
};
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the main loop until `done` holds or the time is up.
template <class Predicate>
bool iterate_until(Predicate done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void iterate_for(std::chrono::milliseconds duration) {
  iterate_until([] { return false; }, duration);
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
  std::thread worker([&] {
    main_thread.run_sync([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  // Nobody iterates the loop yet: the job waits for it, never runs on the worker.
  std::this_thread::sleep_for(200ms);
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
    iterate_for(50ms);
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
  iterate_for(50ms);
  EXPECT_EQ(pasteboard.change_count(), *second);
  EXPECT_EQ(clipboard(), "second");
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
  iterate_for(100ms);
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
    ASSERT_TRUE(iterate_until([&] {
      char* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      bool same = selected != nullptr && chosen == selected;
      g_free(selected);
      return same;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }};
  script.arm();
  auto answer = panels.choose_file_to_open("Import CSV", {{"CSV", {"csv"}}});
  EXPECT_TRUE(script.done);
  EXPECT_EQ(answer, chosen);
}

TEST_F(GtkFilePanelsTest, APathTypedIntoThePanelIsTheAnswer) {
  // The way a user does it: focus the panel, open the location field, type,
  // press Return. Typed from another thread while the panel's loop runs here.
  const std::string chosen = (folder / "export.csv").string();
  const fs::path typing = folder / "type.sh";
  std::ofstream(typing)
      << "w=$(xdotool search --sync --onlyvisible --name '^Choose by typing$' | head -n 1)\n"
      << "xdotool windowfocus --sync \"$w\" && sleep 0.3\n"
      << "xdotool key ctrl+l && sleep 0.3\n"
      << "xdotool type --delay 10 '" << chosen << "' && sleep 0.3\n"
      << "xdotool key Return\n";
  std::thread typist([typing] {
    std::string command = "timeout 20 sh '" + typing.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  });
  // Should the typing go nowhere, the panel is closed after a while.
  struct Fallback {
    bool fired = false;
  } fallback;
  guint fallback_source = g_timeout_add_seconds(
      25,
      [](gpointer data) -> gboolean {
        static_cast<Fallback*>(data)->fired = true;
        if (GtkWidget* dialog = visible_file_dialog())
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
      },
      &fallback);
  auto answer = panels.choose_file_to_open("Choose by typing", {{"CSV", {"csv"}}});
  typist.join();
  if (!fallback.fired) g_source_remove(fallback_source);
  EXPECT_EQ(answer, chosen);
}

TEST_F(GtkFilePanelsTest, ACancelledPanelAnswersNothing) {
  PanelScript script{[](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }};
  script.arm();
  EXPECT_EQ(panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}}), std::nullopt);
  EXPECT_TRUE(script.done);
}

TEST_F(GtkFilePanelsTest, ASavePanelProposesTheDefaultNameAndAnswersThePath) {
  PanelScript script{[&](GtkWidget* dialog) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "quillory-backup.json");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    iterate_for(300ms);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }};
  script.arm();
  auto answer = panels.choose_file_to_save("Back up vault", "quillory-backup.json", {{"JSON", {"json"}}});
  EXPECT_EQ(answer, (folder / "quillory-backup.json").string());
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
    if (!job_ran.load() && std::chrono::steady_clock::now() - started < 10s) return G_SOURCE_CONTINUE;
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
