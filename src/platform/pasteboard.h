// Pasteboard: the system clipboard as the clipboard logic needs it.
//
// Main thread only. A write puts the text on the clipboard together with the
// marker that tells clipboard managers to leave it out of their history, and
// answers the change count after the write. The change count rises on every
// write of ours and whenever another program takes the clipboard, so
// comparing it tells whether the clipboard still holds our copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillory::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The change count after the write, or nullopt when any step failed. The
  // implementation keeps its own copy of `text` only in wiping memory.
  [[nodiscard]] virtual std::optional<std::int64_t> write_concealed(std::string_view text) = 0;
  [[nodiscard]] virtual std::int64_t change_count() = 0;
  // Empties the clipboard (raises the change count).
  virtual void clear() = 0;
};

}  // namespace quillory::platform
