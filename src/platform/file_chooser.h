// FileChooser: the open and save panels, run application-modal from the main
// thread. A panel spins the event loop while it is open, so page calls may
// arrive meanwhile: never hold an application-state mutex across one
// (src/commands/locking.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillory::platform {

struct FileFilter {
  std::string name;                     // e.g. "JSON"
  std::vector<std::string> extensions;  // without the dot, e.g. {"json"}

  bool operator==(const FileFilter&) const = default;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The chosen absolute path, or nullopt when the panel was cancelled.
  [[nodiscard]] virtual std::optional<std::string> choose_file_to_open(
      const std::string& title, const std::vector<FileFilter>& filters) = 0;
  [[nodiscard]] virtual std::optional<std::string> choose_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<FileFilter>& filters) = 0;
};

}  // namespace quillory::platform
