// The window's context menus, on the engine's own menu objects: what a right
// click proposes in each place, and what is left of it.
#include "platform/linux/context_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace quillory::platform::linux_backend {
namespace {

// Stands for a separator in a proposed menu.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu as the engine proposes it, owning its items.
class ProposedMenu {
 public:
  // Each action becomes a stock item and kSeparator a separator item, appended in order. The
  // destructor's single unref of menu_ is the only release this class does for the menu.
  explicit ProposedMenu(const std::vector<WebKitContextMenuAction>& actions)
      : menu_(webkit_context_menu_new()) {
    for (WebKitContextMenuAction action : actions) {
      webkit_context_menu_append(menu_, action == kSeparator
                                            ? webkit_context_menu_item_new_separator()
                                            : webkit_context_menu_item_new_from_stock_action(action));
    }
  }
  ProposedMenu(const ProposedMenu&) = delete;
  ProposedMenu& operator=(const ProposedMenu&) = delete;
  ~ProposedMenu() { g_object_unref(menu_); }

  // An entry that opens a submenu (input methods, Unicode).
  void append_submenu(const char* label) {
    // The inner menu holds one item so the entry really opens a submenu; the local reference to
    // inner is dropped once the entry holds it.
    WebKitContextMenu* inner = webkit_context_menu_new();
    webkit_context_menu_append(
        inner, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI));
    webkit_context_menu_append(menu_, webkit_context_menu_item_new_with_submenu(label, inner));
    g_object_unref(inner);
  }

  // Whether the menu is shown after a right click on `context`, and what it holds.
  bool filter(unsigned context) {
    // The hit-test result is built directly with its context flags and no page behind it, so the
    // filter sees only those flags and the proposed items.
    auto* hit =
        WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", context, nullptr));
    // menu_ is changed in place, and actions() then reads what remains.
    const bool shown = keep_only_editing_actions(menu_, hit);
    g_object_unref(hit);
    return shown;
  }
  // Lists the remaining items in order, with kSeparator for each separator, so separators the
  // filter leaves behind are compared too.
  std::vector<WebKitContextMenuAction> actions() const {
    std::vector<WebKitContextMenuAction> left;
    for (GList* node = webkit_context_menu_get_items(menu_); node != nullptr; node = node->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(node->data);
      left.push_back(webkit_context_menu_item_is_separator(item)
                         ? kSeparator
                         : webkit_context_menu_item_get_stock_action(item));
    }
    return left;
  }

 private:
  WebKitContextMenu* menu_;
};

// Every context here includes the document flag; a text field adds the editable flag to it.
constexpr unsigned kDocument = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
constexpr unsigned kEditable = kDocument | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE;

// From spelling items, cut, copy and paste variants, delete, emoji, reload and two submenus, only
// cut, copy, paste and select all remain, in order and with no separators. Paste as plain text,
// delete and both submenus are removed as well.
TEST(ContextMenu, ATextFieldKeepsCutCopyPasteAndSelectAllAlone) {
  ProposedMenu menu({WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                     WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
                     WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                     WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                     kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
                     WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
  menu.append_submenu("Input Methods");
  menu.append_submenu("Insert Unicode Control Character");

  EXPECT_TRUE(menu.filter(kEditable | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION));
  EXPECT_EQ(menu.actions(),
            (std::vector{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                         WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
}

// The editable flag decides whether a menu is shown: a Copy on selected text outside a field still
// shows nothing. A field whose proposals hold no editing action shows nothing either.
TEST(ContextMenu, NothingIsShownOutsideATextFieldOrWhereNoEditingActionIsLeft) {
  struct Case {
    const char* where;
    unsigned context;
    std::vector<WebKitContextMenuAction> proposed;
  };
  const Case cases[] = {
      {"the page",
       kDocument,
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}},
      {"selected text",
       kDocument | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"a link",
       kDocument | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK,
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"an image",
       kDocument | WEBKIT_HIT_TEST_RESULT_CONTEXT_IMAGE,
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
      {"a text field offering no editing action",
       kEditable,
       {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}},
  };
  for (const Case& c : cases) {
    // A fresh menu for each case, since filtering changes the menu in place.
    ProposedMenu menu(c.proposed);
    EXPECT_FALSE(menu.filter(c.context)) << c.where;
  }
}

}  // namespace
}  // namespace quillory::platform::linux_backend
