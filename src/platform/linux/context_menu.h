// The window's context menus.
//
// The engine proposes a web browser's menu wherever the user right-clicks:
// Back, Forward, Stop and Reload (a reload locks the vault), and in text
// fields spelling, emoji and input-method entries besides the editing ones.
// A desktop program offers none of that. Only a text field gets a menu, and
// it holds the editing actions alone: cut, copy, paste, select all.
// Password fields get none at all; the page refuses the menu there itself,
// since only it knows which field holds a password (a shown password is a
// plain text field to the engine).
#pragma once

#include <webkit2/webkit2.h>

namespace quillory::platform::linux_backend {

// Whether `action` is one of the editing actions a text field's menu keeps.
[[nodiscard]] bool is_kept_editing_action(WebKitContextMenuAction action) noexcept;

// Cuts the proposed `menu` down to the editing actions when the right click
// hit a text field; answers whether the menu is to be shown (false: no menu).
[[nodiscard]] bool keep_only_editing_actions(WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace quillory::platform::linux_backend
