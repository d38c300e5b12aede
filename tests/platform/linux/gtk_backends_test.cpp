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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/crash_dumps.h"
#include "platform/linux/gtk_file_panels.h"
#include "platform/linux/gtk_main_thread.h"
#include "platform/linux/gtk_pasteboard.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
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

// Whether the X server has mapped the widget's window, not only GTK: GTK
// counts a window as mapped once it has asked for it, and a window that the
// server has not mapped yet takes no focus and no keys.
bool shown_by_the_server(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  return gtk_widget_get_realized(widget) && gtk_widget_get_mapped(widget) && window != nullptr &&
         gdk_window_is_viewable(window);
}

// Whether every popup (the location field's completions) is either hidden
// or shown whole: a key that reaches a popup's widgets before they are
// realized is dropped (Gtk-CRITICAL "WIDGET_REALIZED_FOR_EVENT").
bool no_popup_half_shown() {
  bool settled = true;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_widget_get_visible(GTK_WIDGET(window)) && !shown_by_the_server(GTK_WIDGET(window)))
      settled = false;
  }
  g_list_free(windows);
  return settled;
}

// The panel is shown by the server and has the keyboard.
bool panel_has_the_keyboard(GtkWidget* dialog) {
  return shown_by_the_server(dialog) && gtk_window_is_active(GTK_WINDOW(dialog)) &&
         gtk_window_has_toplevel_focus(GTK_WINDOW(dialog));
}

// The text typed into a field so far: what stands before its selection (the
// completion the panel offers inline, selected) or before its cursor.
std::string typed_text(GtkWidget* field) {
  gint start = 0;
  gint end = 0;
  const gint up_to = gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end)
                         ? start
                         : gtk_editable_get_position(GTK_EDITABLE(field));
  gchar* typed = g_utf8_substring(gtk_entry_get_text(GTK_ENTRY(field)), 0, up_to);
  std::string text = typed;
  g_free(typed);
  return text;
}

// Keys pressed and let go through the X server's test extension, as a
// keyboard would: the server sends their events to the window with the
// focus, here the panel.
class Keyboard {
 public:
  Keyboard() : display_(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())) {}

  // A key of the server's keyboard map that gives `keysym`, and whether it
  // takes Shift; none for a keysym that the map lacks.
  struct Key {
    KeyCode code = 0;
    bool shifted = false;
  };
  [[nodiscard]] std::optional<Key> key_for(KeySym keysym) const {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return std::nullopt;
    for (int level : {0, 1}) {
      if (XkbKeycodeToKeysym(display_, code, 0, level) == keysym) return Key{code, level == 1};
    }
    return std::nullopt;
  }

  void press(KeySym keysym) { send(keysym, True); }
  void release(KeySym keysym) { send(keysym, False); }
  // Presses and lets go of the key that types `keysym`, with Shift if it
  // takes it.
  void type(KeySym keysym) {
    const std::optional<Key> key = key_for(keysym);
    if (!key) return;
    if (key->shifted) press(XK_Shift_L);
    XTestFakeKeyEvent(display_, key->code, True, CurrentTime);
    XTestFakeKeyEvent(display_, key->code, False, CurrentTime);
    if (key->shifted) release(XK_Shift_L);
  }
  void move_pointer_to_a_corner() { XTestFakeMotionEvent(display_, -1, 0, 0, CurrentTime); }
  // Gives the window the keyboard, as a window manager would on a click.
  void focus(GtkWidget* toplevel) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);  // the window may go away meanwhile
    XSetInputFocus(display_, gdk_x11_window_get_xid(gtk_widget_get_window(toplevel)), RevertToParent,
                   CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  // A key held down while GTK lays the panel out must not repeat: a second
  // Ctrl+L would close the location field again.
  void turn_repeat_off() { XAutoRepeatOff(display_); }

 private:
  void send(KeySym keysym, Bool down) {
    if (const std::optional<Key> key = key_for(keysym))
      XTestFakeKeyEvent(display_, key->code, down, CurrentTime);
  }

  Display* display_;
};

// The keysym of each character of `text`, with the text up to and with that
// character.
std::vector<std::pair<KeySym, std::string>> keys_of(const std::string& text) {
  std::vector<std::pair<KeySym, std::string>> keys;
  for (const char* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
    keys.emplace_back(gdk_unicode_to_keyval(g_utf8_get_char(at)),
                      text.substr(0, static_cast<std::size_t>(g_utf8_next_char(at) - text.c_str())));
  }
  return keys;
}

// Types a path into the panel the way a user does: focus it, open the
// location field with Ctrl+L, type the path one key at a time, press Return.
// A key goes out once the panel is in the state it needs (shown by the
// server, with the keyboard, the location field realized and focused, no
// popup half shown). A round trip to the server then brings every event
// that the key made, and the ticks, below the priority of GDK's events, see
// the panel only once GTK has handled them all: whether the key has taken
// effect is known then, and a key that has not (GTK drops one that reaches
// a widget in the middle of a change) is sent again.
struct Typist {
  explicit Typist(std::string path_to_type) : path(std::move(path_to_type)) {}

  std::string path;
  std::size_t steps_done = 0;
  Keyboard keyboard;
  bool sent = false;       // the current step's keys are out, and the round trip is back
  bool ended = false;      // the ticks have stopped
  bool activated = false;  // Return reached the location field
  GtkWidget* listened = nullptr;
  int resends = 0;         // keys that did not take effect the first time, for the log
  std::string last_state;  // the panel's state when a step last had to wait, for the log

  // The panel's focus widget, where it is the location field and realized.
  static GtkWidget* focused_location_field(GtkWidget* dialog) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    bool is_location = focus != nullptr && GTK_IS_ENTRY(focus) &&
                       std::string(G_OBJECT_TYPE_NAME(focus)) == "GtkFileChooserEntry";
    return is_location && shown_by_the_server(focus) ? focus : nullptr;
  }

  // The location field takes keys now: from the panel, which has the
  // keyboard, or from its completions popup, shown whole, which holds the
  // keyboard while it is shown (the panel counts as without the keyboard
  // then) and hands the keys on to the field.
  static GtkWidget* field_taking_keys(GtkWidget* dialog) {
    const bool keys_reach_the_field =
        no_popup_half_shown() && (panel_has_the_keyboard(dialog) || a_popup_is_shown());
    return keys_reach_the_field ? focused_location_field(dialog) : nullptr;
  }

  // What the panel shows, for a test that got stuck.
  static std::string state_of(GtkWidget* dialog) {
    GtkWidget* field = focused_location_field(dialog);
    return std::string("panel shown: ") + (shown_by_the_server(dialog) ? "yes" : "no") +
           ", keyboard: " + (panel_has_the_keyboard(dialog) ? "yes" : "no") +
           ", location field: " + (field != nullptr ? "yes" : "no") +
           ", popup: " + (a_popup_is_shown() ? (no_popup_half_shown() ? "shown" : "half shown") : "none") +
           ", typed: \"" + (field != nullptr ? typed_text(field) : "") + "\"";
  }

  struct Step {
    std::string name;
    std::function<bool(GtkWidget*)> ready;  // the panel is ready for the keys
    std::function<void(GtkWidget*)> send;   // sends them
    std::function<bool(GtkWidget*)> taken;  // they have taken effect
  };

  std::vector<Step> steps() {
    std::vector<Step> all = {
        {"focus the panel", shown_by_the_server,
         [this](GtkWidget* d) {
           // The pointer goes to a corner, away from the completions popup.
           keyboard.move_pointer_to_a_corner();
           keyboard.focus(d);
         },
         panel_has_the_keyboard},
        // The keys go up only once the field they open is realized: GTK
        // hands their release to the field, the focus by then, and drops
        // it with a Gtk-CRITICAL while the field is not realized yet.
        {"open the location field", panel_has_the_keyboard,
         [this](GtkWidget*) {
           keyboard.press(XK_Control_L);
           keyboard.press(XK_l);
         },
         [](GtkWidget* d) { return focused_location_field(d) != nullptr; }},
        {"let go of Ctrl+L", [](GtkWidget* d) { return focused_location_field(d) != nullptr; },
         [this](GtkWidget*) {
           keyboard.release(XK_l);
           keyboard.release(XK_Control_L);
         },
         [](GtkWidget* d) { return focused_location_field(d) != nullptr; }},
    };
    for (const auto& [keysym, typed_so_far] : keys_of(path)) {
      all.push_back({"type " + typed_so_far, [](GtkWidget* d) { return field_taking_keys(d) != nullptr; },
                     [this, keysym = keysym](GtkWidget*) { keyboard.type(keysym); },
                     [typed_so_far = typed_so_far](GtkWidget* d) {
                       GtkWidget* field = focused_location_field(d);
                       return field != nullptr && typed_text(field) == typed_so_far;
                     }});
    }
    all.push_back({"press Return",
                   [this](GtkWidget* d) {
                     // The panel takes the typed text as its choice in the
                     // background (its Open button turns sensitive then);
                     // Return before that does nothing.
                     GtkWidget* field = field_taking_keys(d);
                     GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
                     return field != nullptr && gtk_entry_get_text(GTK_ENTRY(field)) == path &&
                            !a_popup_is_shown() && open != nullptr && gtk_widget_is_sensitive(open);
                   },
                   [this](GtkWidget* d) {
                     listen_for_activation(focused_location_field(d));
                     keyboard.type(XK_Return);
                   },
                   [this](GtkWidget*) { return activated; }});
    return all;
  }

  // Every key of the path is on the server's keyboard map.
  [[nodiscard]] std::string untypable_character() const {
    for (const auto& [keysym, typed_so_far] : keys_of(path)) {
      if (!keyboard.key_for(keysym)) return typed_so_far;
    }
    return "";
  }

  // Return takes effect as the location field is activated: the panel
  // then checks the file in the background and answers after.
  static void on_activate(GtkEntry*, gpointer data) { static_cast<Typist*>(data)->activated = true; }
  void listen_for_activation(GtkWidget* field) {
    if (field == nullptr || field == listened) return;
    listened = field;
    g_signal_connect(field, "activate", G_CALLBACK(on_activate), this);
  }

  void start() {
    keyboard.turn_repeat_off();
    // Right below GDK's events: the tick sees the panel only once every
    // event queued by the round trip has been handled, and no busy idle
    // work of the panel's (its folder loading, redraws) holds it back.
    ticking = g_timeout_add_full(G_PRIORITY_DEFAULT + 1, 20, tick, this, nullptr);
  }
  void stop() {
    if (!ended) g_source_remove(ticking);
    ended = true;
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<Typist*>(data);
    gboolean again = self->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    self->ended = again == G_SOURCE_REMOVE;
    return again;
  }

  // One look at the panel; false once there is nothing more to do.
  bool step() {
    const auto all = steps();
    GtkWidget* dialog = visible_file_dialog();
    if (dialog == nullptr) return true;
    if (sent) {
      sent = false;
      if (all[steps_done].taken(dialog)) {
        ++steps_done;
        if (steps_done == all.size()) return false;  // Return is taken: the panel answers by itself
      } else {
        ++resends;
      }
    }
    const Step& current = all[steps_done];
    if (!current.ready(dialog)) {
      last_state = state_of(dialog);
      return true;
    }
    current.send(dialog);
    gdk_display_sync(gdk_display_get_default());
    sent = true;
    return true;
  }

 private:
  guint ticking = 0;
};

TEST_F(GtkFilePanelsTest, APathTypedIntoThePanelIsTheAnswer) {
  Typist typist((folder / "export.csv").string());
  ASSERT_EQ(typist.untypable_character(), "") << "the X keyboard map has no key for the last character";
  typist.start();
  auto answer = panels.choose_file_to_open("Choose by typing", {{"CSV", {"csv"}}});
  typist.stop();
  const auto all = typist.steps();
  EXPECT_EQ(typist.steps_done, all.size())
      << "stuck at: " << all[std::min(typist.steps_done, all.size() - 1)].name << " (" << typist.last_state
      << ")";
  EXPECT_EQ(answer, typist.path);
  if (typist.resends > 0) std::printf("keys sent again: %d\n", typist.resends);
}

TEST_F(GtkFilePanelsTest, ACancelledPanelAnswersNothing) {
  PanelScript script{[](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }};
  script.arm();
  EXPECT_EQ(panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}}), std::nullopt);
  EXPECT_TRUE(script.done);
}

// A close request, as a window manager sends it (WM_DELETE_WINDOW).
void ask_to_close(GtkWidget* window) {
  GdkWindow* shown = gtk_widget_get_window(window);
  GdkDisplay* display = gdk_window_get_display(shown);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = gdk_x11_window_get_xid(shown);
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS");
  request.xclient.format = 32;
  request.xclient.data.l[0] =
      static_cast<long>(gdk_x11_get_xatom_by_name_for_display(display, "WM_DELETE_WINDOW"));
  request.xclient.data.l[1] = CurrentTime;
  Display* x = gdk_x11_display_get_xdisplay(display);
  XSendEvent(x, request.xclient.window, False, NoEventMask, &request);
  XFlush(x);
}

// The program's window closed while GTK's own panel is open: the panel
// goes with it, as a cancel, so that the application can end with its
// window. GTK itself would drop a close request for the window while its
// modal panel holds the grab.
TEST_F(GtkFilePanelsTest, ClosingTheProgramsWindowEndsGtksOwnPanel) {
  struct Case {
    const char* name;
    void (*close)(GtkWidget*);
  };
  const Case cases[] = {
      {"destroyed (by the page)", [](GtkWidget* window) { gtk_widget_destroy(window); }},
      {"asked to close (by the user)", ask_to_close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    gtk_window_set_title(GTK_WINDOW(window), "Quillory");
    gtk_widget_show(window);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(window); }));
    PanelScript script{[&](GtkWidget*) { c.close(window); }};
    script.arm();
    EXPECT_EQ(panels.choose_file_to_open("Restore backup", {{"Vault", {"json"}}}), std::nullopt);
    EXPECT_TRUE(script.done);
    EXPECT_EQ(visible_file_dialog(), nullptr) << "the panel stayed open";
    EXPECT_TRUE(iterate_until([&] { return window == nullptr; })) << "the window was not closed";
    if (window != nullptr) gtk_widget_destroy(window);
  }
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
