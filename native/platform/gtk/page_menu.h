#pragma once
// The pages' context menu: no browser menu (Back, Reload, Inspect...); a text
// field keeps its edit actions.
#include <webkit2/webkit2.h>

namespace vantly::platform::gtk {

// Strips `menu` down to Cut, Copy, Paste and Select All when the click was in
// a text field; true when a menu is left to show.
bool keep_only_edit_actions(WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace vantly::platform::gtk
