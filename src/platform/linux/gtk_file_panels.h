// GtkFilePanels: the open and save panels, run application-modal from the
// main thread. A panel spins a nested main loop until the user closes it:
// page calls and queued main-thread jobs run meanwhile.
//
// Where GTK shows its own panel (the usual install: no sandbox, no
// GTK_USE_PORTAL), it is GtkFileChooserNative in this process, not attached
// to the window. Where GTK would go through the desktop portal, the panel is
// asked for by the file panel helper (file_panel_helper.h), a process of its
// own, and attached to the program's window: the portal refuses a caller it
// cannot read, and this process is never made readable for it.
//
// Filters match their extensions without regard to case; a save panel asks
// before replacing an existing file.
//
// No panel outlasts the program's window, whatever the portal does: once
// the window is destroyed (closed by the user or the page), the panel ends
// there as a cancel, GTK's own hidden, the portal's helper killed and
// reaped, and the application ends with its window as it does without a
// panel. While GTK's own modal panel is open, a close request for the
// window, which GTK would drop, ends the panel first and then closes the
// window as usual.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_chooser.h"
#include "platform/linux/file_panel_helper.h"

namespace quillory::platform::linux_backend {

class PanelParent;

class GtkFilePanels final : public FileChooser {
 public:
  // Looks for the helper beside the program (find_file_panel_helper) when
  // the portal first serves a panel.
  GtkFilePanels() = default;
  // Uses `helper`, e.g. the one a test tree built.
  explicit GtkFilePanels(std::filesystem::path helper) : helper_(std::move(helper)) {}

  [[nodiscard]] std::optional<std::string> choose_file_to_open(
      const std::string& title, const std::vector<FileFilter>& filters) override;
  [[nodiscard]] std::optional<std::string> choose_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<FileFilter>& filters) override;

 private:
  [[nodiscard]] std::optional<std::string> run_panel(FilePanelRequest request);
  [[nodiscard]] std::optional<std::string> run_portal_panel(FilePanelRequest request,
                                                            const PanelParent& parent);

  std::optional<std::filesystem::path> helper_;
};

}  // namespace quillory::platform::linux_backend
