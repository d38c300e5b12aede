// Shell: the desktop web-view application shell. One native window with the
// embedded page, the event loop on the main thread, command calls from the
// page, events to the page, and the program's lifecycle hooks.
//
// Start-up registers the hooks and the command handler, then hands the
// configuration to run(). Every hook, listener and the command handler is
// called on the main thread. The page-side interface that the shell installs
// (window.__shell) is described where the bridge script is defined
// (src/platform/linux/shell_bridge.js); this header is its native half.
//
// Calls: every call whose name is not one of the shell's own built-in
// commands goes to the command handler. The handler either takes the call
// (returns true; it answers now or later, from any thread) or leaves it
// (returns false; the shell then refuses it with "command `<name>` not
// found"). A call whose argument object is not a JSON object, or that does
// not come from the application's own page, is refused by the shell before
// the handler sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/call.h"
#include "platform/result.h"

namespace quillory::platform {

// What the page-load hook is told about a navigation of the web view.
enum class PageLoadPhase {
  Started,   // a page's load was committed (every page's first; a page
             // that navigates afterwards is replaced, as after a reload)
  Finished,  // the page finished loading
  Lost,      // a page's web process ended on its own (a crash, or ended for
             // memory): what it held is gone, and a fresh page is on its way
  Replaced,  // the page on screen is being replaced by a fresh copy (a
             // reload, a navigation of its own, its own request): it calls
             // nothing more, and locks now rather than once the copy commits
};

// What a window-event listener is told. Only the first two lock; the
// others are delivered so that listeners see every event of the window.
enum class WindowEvent {
  CloseRequested,
  Destroyed,
  FocusGained,
  FocusLost,
};

// The shell's own built-in commands that a page may be allowed to call.
enum class ShellCommand {
  ListenToEvent,    // subscribe to a named event
  UnlistenToEvent,  // end a subscription
  IsWindowFocused,  // ask whether the window has focus
  RenewPage,        // replace the page by a fresh copy in a new web process
  PageShown,        // the page has painted: a fresh copy takes the old page's place
  SetWindowTheme,   // the page's theme, which the window's own popups follow
};

// How soon the page that held the vault must go after a lock of the native
// side.
enum class RenewalUrgency {
  Ordinary,     // the page may ask for its renewal itself first
  BeforeSleep,  // the system waits for the lock only a few seconds
};

// The page's theme as the window's own popups (drawn by the toolkit, not by
// the page) follow it: dark, light, or whatever the system's is.
enum class WindowTheme {
  Dark,
  Light,
  System,
};

struct ShellPermission {
  ShellCommand command;
  std::string window_label;  // the only window whose page may call it
};

struct WindowConfig {
  std::string label;  // "main"
  std::string page;   // the embedded file the window opens, e.g. "index.html"
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppIdentity {
  std::string product_name;
  std::string application_id;  // reverse-domain form
  std::string version;
  std::string description;
  std::string package_name;
};

// One embedded page file as served: the decompressed bytes and their type.
struct PageResponse {
  std::vector<std::uint8_t> bytes;
  std::string content_type;  // e.g. "text/html", "text/javascript"
  bool is_html = false;      // HTML responses carry the content security policy
};

// The window icon as raw pixels: 8-bit RGBA rows, top row first.
struct IconPixels {
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes; null: no icon
  int width = 0;
  int height = 0;
};

struct ShellConfig {
  AppIdentity identity;
  WindowConfig window;
  std::string content_security_policy;
  std::vector<ShellPermission> allowed_shell_commands;
  // Serves one request for a path of the embedded page ("/index.html",
  // "/assets/x.js", ...). Always answers something: unknown paths get the
  // page's index. Called on the main thread.
  std::function<PageResponse(std::string_view request_path)> serve_page_file;
  IconPixels window_icon;
};

class Shell {
 public:
  using SetupHook = std::function<void()>;
  using PageLoadHook = std::function<void(PageLoadPhase)>;
  using WindowEventListener = std::function<void(WindowEvent)>;
  using CommandHandler = std::function<bool(Call&)>;

  virtual ~Shell() = default;

  // Run once, after the window has been created, on the main thread.
  virtual void set_setup_hook(SetupHook hook) = 0;
  // The single page-load slot.
  virtual void set_page_load_hook(PageLoadHook hook) = 0;
  // Appended to the list of window-event listeners.
  virtual void add_window_event_listener(WindowEventListener listener) = 0;
  // The single command-handler slot.
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Sends a named event with a JSON payload to every page of the
  // application. Main thread only; a page that cannot take it (none loaded,
  // a script error) simply misses it.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The native side has locked on its own: the page is replaced by a fresh
  // copy in a new web process, whether the page takes part or not. The page
  // on screen may ask for its renewal itself for a moment after the lock
  // (handing over what its lock screen shows); when it has not, the shell
  // renews it without a handover. From this call on, the page on screen
  // calls nothing but its request to be renewed, and a fresh copy that was
  // loading is dropped. Whatever becomes of the fresh copy, the page that
  // was on screen goes within a few seconds, its web process with it;
  // `once_old_page_gone` (may be empty) runs once every page from before the
  // lock has gone and every web process of a gone page has left the system,
  // once, on the main thread: a fresh page or the window's own locked state
  // is on screen by then. Before a sleep all of that is hurried, so that it
  // ends well within the few seconds that the system waits. Main thread
  // only. (src/platform/linux/page_life.md)
  virtual void renew_page_after_lock(RenewalUrgency urgency, std::function<void()> once_old_page_gone) = 0;

  // Builds the application from `config`, creates the window when the event
  // loop is ready, runs the set-up hook once and runs the event loop. A real
  // shell never returns on success: when the application quits it ends the
  // process with the event loop's exit code. A failure to build the
  // application (no display, for example) returns its message.
  [[nodiscard]] virtual Result<void, std::string> run(const ShellConfig& config) = 0;
};

}  // namespace quillory::platform
