/*
 * Trims the context menu of an editable spot down to its cut, copy, paste and select-all items.
 * keep_only_editing_actions checks the hit first, gathers every other item (separators and
 * submenus too), then removes them and tells the caller whether anything is left.
 */
#include "platform/linux/context_menu.h"

#include <vector>

namespace quillory::platform::linux_backend {

bool is_kept_editing_action(WebKitContextMenuAction action) noexcept {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

bool keep_only_editing_actions(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  // Off an editable field the menu is not touched at all, and the result is false.
  if (!webkit_hit_test_result_context_is_editable(hit)) return false;
  // Collected first: removing an item changes the list being walked.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    // Separators and submenus (input methods, Unicode) carry no editing action.
    const bool kept = !webkit_context_menu_item_is_separator(item) &&
                      webkit_context_menu_item_get_submenu(item) == nullptr &&
                      is_kept_editing_action(webkit_context_menu_item_get_stock_action(item));
    if (!kept) dropped.push_back(item);
  }
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  // Every separator has been removed, so a non-zero count means at least one kept action remains.
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace quillory::platform::linux_backend
