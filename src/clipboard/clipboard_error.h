// ClipboardError: the failures of copy_to_clipboard, each with its fixed
// camelCase code and English message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillory::clipboard {

enum class ClipboardError : std::uint8_t {
  TooLong,
  Seconds,
  Pasteboard,
  Timer,
};

struct ClipboardErrorInfo {
  ClipboardError value;
  std::string_view name;  // diagnostic name
  std::string_view code;
  std::string_view message;
};

inline constexpr ClipboardErrorInfo kClipboardErrors[] = {
    {ClipboardError::TooLong, "TooLong", "clipboardTooLong", "clipboard text is too long"},
    {ClipboardError::Seconds, "Seconds", "clipboardSeconds", "clipboard clear time is not allowed"},
    {ClipboardError::Pasteboard, "Pasteboard", "clipboardPasteboard", "could not copy to the clipboard"},
    {ClipboardError::Timer, "Timer", "clipboardTimer", "could not start the clipboard timer"},
};

constexpr const ClipboardErrorInfo& info(ClipboardError e) {
  return kClipboardErrors[static_cast<std::size_t>(e)];
}
constexpr std::string_view error_code(ClipboardError e) {
  return info(e).code;
}
constexpr std::string_view error_message(ClipboardError e) {
  return info(e).message;
}
constexpr std::string_view clipboard_error_debug(ClipboardError e) {
  return info(e).name;
}

}  // namespace quillory::clipboard
