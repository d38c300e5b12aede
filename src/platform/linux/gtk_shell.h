// GtkShell: the Shell over GTK 3 and WebKitGTK 4.1.
//
// A GtkApplication with the application identifier: one running copy per
// desktop session, whose window a second start brings forward. One window
// holding one web view, and for a moment two: after a lock the page has
// itself replaced by a fresh copy in a web view (and web process) of its
// own, which loads under it and takes its place once it has painted; a
// reload, or any other navigation of the page once it has loaded, is
// answered the same way, and so is a lock of the native side that the page
// does not answer. When each page is made, shown, refused and ended, and
// when its web process is killed, is PageLife's (page_life.h, page_life.md):
// this class holds the window, the views, the bridge and the replies. Until
// a fresh page takes over, the window shows a locked state of its own,
// drawn by GTK. The page is served on the custom scheme quillory://app/
// (registered as secure, so the page gets crypto.subtle and
// crypto.randomUUID, and CORS-enabled, for module scripts) from the
// configuration's embedded files; HTML responses carry the content security
// policy as their Content-Security-Policy header. The bridge script and the
// prototype freeze are user scripts at document start. Calls arrive through
// a script message handler with reply; answers from any thread are handed
// back on the main loop. Hardening: an ephemeral web context (nothing of
// the page is stored on disk), no page cache, navigation outside
// quillory://app/ and new windows refused, developer extras off.
//
// Built with QUILLORY_AUTOMATION (test configurations only), the shell can
// hand its web view to WebKitWebDriver.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/random_source.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace quillory::platform::linux_backend {

inline constexpr std::string_view kPageOrigin = "quillory://app";

// The answer to every call of a page that is leaving (a lock came, or its
// renewal has begun), but its own request to be renewed: a page that is
// going away unlocks, saves and asks nothing more.
inline constexpr std::string_view kPageGoingAway =
    "call refused: this page is being replaced by a fresh copy and calls nothing more";

struct GtkShellOptions {
  // Let WebKitWebDriver drive the window. Honoured only by automation
  // builds; the shipped program has no such switch.
  bool automation = false;
};

class GtkShell final : public Shell {
 public:
  // Makes the per-start call key from 16 bytes of `random`; fails with the
  // shell's message when the system has no randomness to give.
  [[nodiscard]] static Result<std::unique_ptr<GtkShell>, std::string> create(RandomSource& random,
                                                                             GtkShellOptions options = {});
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void set_setup_hook(SetupHook hook) override;
  void set_page_load_hook(PageLoadHook hook) override;
  void add_window_event_listener(WindowEventListener listener) override;
  void set_command_handler(CommandHandler handler) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void renew_page_after_lock(RenewalUrgency urgency, std::function<void()> once_old_page_gone) override;
  [[nodiscard]] Result<void, std::string> run(const ShellConfig& config) override;

 private:
  struct Impl;
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::platform::linux_backend
