// ClipboardError: the failures of copy_to_clipboard, each with its fixed
// camelCase code and English message. Locked is the command's answer to a
// lock that began after its call arrived (src/commands/locking.md): the
// copy is not made.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_table.h"

namespace quillory::clipboard {

enum class ClipboardError : std::uint8_t {
  TooLong,
  Seconds,
  Pasteboard,
  Timer,
  Locked,
};

inline constexpr ErrorRow<ClipboardError> kClipboardErrors[] = {
    {ClipboardError::TooLong, "TooLong", "clipboardTooLong", "clipboard text is too long"},
    {ClipboardError::Seconds, "Seconds", "clipboardSeconds", "clipboard clear time is not allowed"},
    {ClipboardError::Pasteboard, "Pasteboard", "clipboardPasteboard", "could not copy to the clipboard"},
    {ClipboardError::Timer, "Timer", "clipboardTimer", "could not start the clipboard timer"},
    {ClipboardError::Locked, "Locked", "locked", "vault is locked"},
};
static_assert(rows_in_value_order(kClipboardErrors));

constexpr std::string_view error_code(ClipboardError e) {
  return error_row(kClipboardErrors, e).code;
}
constexpr std::string_view error_message(ClipboardError e) {
  return error_row(kClipboardErrors, e).message;
}
constexpr std::string_view clipboard_error_debug(ClipboardError e) {
  return error_row(kClipboardErrors, e).name;
}

}  // namespace quillory::clipboard
