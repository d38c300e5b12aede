// GtkFilePanels: open and save panels through GtkFileChooserNative, run
// application-modal from the main thread and not attached to the window.
// A panel spins a nested main loop until the user closes it: page calls and
// queued main-thread jobs run meanwhile.
//
// Filters match their extensions without regard to case; a save panel asks
// before replacing an existing file.
#pragma once

#include "platform/file_chooser.h"

namespace quillory::platform::linux_backend {

class GtkFilePanels final : public FileChooser {
 public:
  [[nodiscard]] std::optional<std::string> choose_file_to_open(
      const std::string& title, const std::vector<FileFilter>& filters) override;
  [[nodiscard]] std::optional<std::string> choose_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<FileFilter>& filters) override;
};

// "csv" -> "*.[cC][sS][vV]": GTK's glob patterns are case-sensitive.
[[nodiscard]] std::string case_insensitive_pattern(std::string_view extension);

}  // namespace quillory::platform::linux_backend
