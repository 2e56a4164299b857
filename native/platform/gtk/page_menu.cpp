/*
 * Filters WebKitGTK's context menu by each item's stock action and tells the caller whether
 * anything is left to show; outside a text field it answers false and leaves the menu as it came.
 */
#include "platform/gtk/page_menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vantly::platform::gtk {

namespace {

constexpr std::array<WebKitContextMenuAction, 4> edit_actions = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};

}  // namespace

bool keep_only_edit_actions(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return false;
  // Removal waits for a second pass: taking an item out during the walk would free the list node
  // that entry->next is read from.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(edit_actions.begin(), edit_actions.end(), action) == edit_actions.end()) dropped.push_back(item);
  }
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace vantly::platform::gtk
