/*
 * Decides whether a page's service call may go ahead, from a fixed table that pairs each admitted
 * command with the scope its target must meet. A call passes four gates in order: the command is
 * in the table, the page comes from the embedded assets, the window label is permitted, and a
 * scoped command's target fits its scope. The first gate that fails supplies the refusal text. URL
 * scopes rest on the scheme that `url_scheme` extracts, so its strictness decides what they admit.
 * The tables are constant, and no check changes any state.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantly {

namespace {

// A name absent here is refused whatever the window or page. Names are compared whole and
// case-sensitively, with no wildcards, so each operation needs its own row. A scope other than
// `none` also obliges the caller to pass a target; with `none` a target is ignored, even if one is
// given.
constexpr ServiceCommand kCommands[] = {
    // application information
    {"plugin:app|name", Scope::none},
    {"plugin:app|version", Scope::none},
    {"plugin:app|identifier", Scope::none},
    {"plugin:app|shell_version", Scope::none},
    {"plugin:app|bundle_type", Scope::none},
    {"plugin:app|register_listener", Scope::none},
    {"plugin:app|remove_listener", Scope::none},
    // events
    {"plugin:event|listen", Scope::none},
    {"plugin:event|unlisten", Scope::none},
    {"plugin:event|emit", Scope::none},
    {"plugin:event|emit_to", Scope::none},
    // windows: actions
    {"plugin:window|show", Scope::none},
    {"plugin:window|hide", Scope::none},
    {"plugin:window|close", Scope::none},
    {"plugin:window|minimize", Scope::none},
    {"plugin:window|set_focus", Scope::none},
    {"plugin:window|start_dragging", Scope::none},
    {"plugin:window|toggle_maximize", Scope::none},
    // windows: reads
    {"plugin:window|is_visible", Scope::none},
    {"plugin:window|is_focused", Scope::none},
    {"plugin:window|is_decorated", Scope::none},
    {"plugin:window|is_resizable", Scope::none},
    {"plugin:window|is_maximizable", Scope::none},
    {"plugin:window|is_minimizable", Scope::none},
    {"plugin:window|is_closable", Scope::none},
    {"plugin:window|is_maximized", Scope::none},
    {"plugin:window|is_minimized", Scope::none},
    {"plugin:window|is_fullscreen", Scope::none},
    {"plugin:window|is_enabled", Scope::none},
    {"plugin:window|is_always_on_top", Scope::none},
    {"plugin:window|inner_position", Scope::none},
    {"plugin:window|outer_position", Scope::none},
    {"plugin:window|inner_size", Scope::none},
    {"plugin:window|outer_size", Scope::none},
    {"plugin:window|scale_factor", Scope::none},
    {"plugin:window|theme", Scope::none},
    {"plugin:window|title", Scope::none},
    {"plugin:window|cursor_position", Scope::none},
    {"plugin:window|current_monitor", Scope::none},
    {"plugin:window|primary_monitor", Scope::none},
    {"plugin:window|available_monitors", Scope::none},
    {"plugin:window|monitor_from_point", Scope::none},
    {"plugin:window|get_all_windows", Scope::none},
    // web views
    {"plugin:webview|get_all_webviews", Scope::none},
    {"plugin:webview|webview_position", Scope::none},
    {"plugin:webview|webview_size", Scope::none},
    {"plugin:webview|toggle_devtools", Scope::none},
    // paths
    {"plugin:path|resolve", Scope::none},
    {"plugin:path|resolve_directory", Scope::none},
    {"plugin:path|join", Scope::none},
    {"plugin:path|normalize", Scope::none},
    {"plugin:path|basename", Scope::none},
    {"plugin:path|dirname", Scope::none},
    {"plugin:path|extname", Scope::none},
    {"plugin:path|is_absolute", Scope::none},
    // images
    {"plugin:image|new", Scope::none},
    {"plugin:image|from_bytes", Scope::none},
    {"plugin:image|from_path", Scope::none},
    {"plugin:image|rgba", Scope::none},
    {"plugin:image|size", Scope::none},
    // resources
    {"plugin:resources|close", Scope::none},
    // menus
    {"plugin:menu|new", Scope::none},
    {"plugin:menu|create_default", Scope::none},
    {"plugin:menu|append", Scope::none},
    {"plugin:menu|prepend", Scope::none},
    {"plugin:menu|insert", Scope::none},
    {"plugin:menu|remove", Scope::none},
    {"plugin:menu|remove_at", Scope::none},
    {"plugin:menu|items", Scope::none},
    {"plugin:menu|get", Scope::none},
    {"plugin:menu|text", Scope::none},
    {"plugin:menu|set_text", Scope::none},
    {"plugin:menu|set_enabled", Scope::none},
    {"plugin:menu|is_enabled", Scope::none},
    {"plugin:menu|set_checked", Scope::none},
    {"plugin:menu|is_checked", Scope::none},
    {"plugin:menu|set_accelerator", Scope::none},
    {"plugin:menu|set_icon", Scope::none},
    {"plugin:menu|popup", Scope::none},
    {"plugin:menu|set_as_app_menu", Scope::none},
    {"plugin:menu|set_as_window_menu", Scope::none},
    {"plugin:menu|set_as_help_menu", Scope::none},
    {"plugin:menu|set_as_windows_menu", Scope::none},
    // status-bar items
    {"plugin:tray|new", Scope::none},
    {"plugin:tray|get_by_id", Scope::none},
    {"plugin:tray|remove_by_id", Scope::none},
    {"plugin:tray|set_icon", Scope::none},
    {"plugin:tray|set_icon_as_template", Scope::none},
    {"plugin:tray|set_menu", Scope::none},
    {"plugin:tray|set_show_menu_on_left_click", Scope::none},
    {"plugin:tray|set_temp_dir_path", Scope::none},
    {"plugin:tray|set_title", Scope::none},
    {"plugin:tray|set_tooltip", Scope::none},
    {"plugin:tray|set_visible", Scope::none},
    // launch at login
    {"plugin:autostart|enable", Scope::none},
    {"plugin:autostart|disable", Scope::none},
    {"plugin:autostart|is_enabled", Scope::none},
    // dialogs
    {"plugin:dialog|message", Scope::none},
    {"plugin:dialog|confirm", Scope::none},
    {"plugin:dialog|ask", Scope::none},
    {"plugin:dialog|open", Scope::none},
    {"plugin:dialog|save", Scope::none},
    // file system
    {"plugin:fs|open", Scope::any_path},
    {"plugin:fs|write", Scope::any_path},
    {"plugin:fs|write_file", Scope::any_path},
    // HTTP client
    {"plugin:http|fetch", Scope::https_url},
    {"plugin:http|fetch_send", Scope::none},
    {"plugin:http|fetch_read_body", Scope::none},
    {"plugin:http|fetch_cancel", Scope::none},
    {"plugin:http|fetch_cancel_body", Scope::none},
    // logging
    {"plugin:log|log", Scope::none},
    // opener
    {"plugin:opener|open_url", Scope::opener_url},
    {"plugin:opener|reveal_item_in_dir", Scope::none},
    // window positioner
    {"plugin:positioner|move_window", Scope::none},
    {"plugin:positioner|move_window_constrained", Scope::none},
    {"plugin:positioner|set_tray_icon_state", Scope::none},
    // process
    {"plugin:process|exit", Scope::none},
    {"plugin:process|restart", Scope::none},
    // updater
    {"plugin:updater|check", Scope::none},
    {"plugin:updater|download", Scope::none},
    {"plugin:updater|install", Scope::none},
    {"plugin:updater|download_and_install", Scope::none},
};

// Labels must match exactly; `check_permission` refuses a call from any other window, whatever the
// command.
constexpr std::string_view kWindows[] = {"main", "preferences"};

// Kept in lower case because `url_scheme` lower-cases what it returns; an upper-case entry would
// never match.
constexpr std::string_view kOpenerSchemes[] = {"mailto", "tel", "http", "https"};

// Tests a target against one scope. A target without a valid scheme yields an empty `scheme`,
// which equals no entry in either URL scope, so it is refused there.
bool target_in_scope(Scope scope, std::string_view target) {
  const std::string scheme = url_scheme(target);
  switch (scope) {
    case Scope::none:
    // Accepts any text, even an empty path; what `any_path` adds is that `check_permission`
    // refuses a call with no target at all.
    case Scope::any_path:
      return true;
    case Scope::https_url:
      // "https://**": the scheme and its two slashes, then anything.
      return scheme == "https" && target.substr(scheme.size(), 3) == "://";
    case Scope::opener_url:
      // The slashes are demanded only of web addresses: "mailto:a" passes on its scheme alone,
      // while "http:a" fails.
      return std::find(std::begin(kOpenerSchemes), std::end(kOpenerSchemes), scheme) != std::end(kOpenerSchemes) &&
             ((scheme != "http" && scheme != "https") || target.substr(scheme.size(), 3) == "://");
  }
  // Reached only by a value that has no case above; refusing keeps an enumerator added without one
  // from admitting everything.
  return false;
}

}  // namespace

std::span<const ServiceCommand> service_commands() { return kCommands; }

std::span<const std::string_view> permitted_windows() { return kWindows; }

// Takes the text before the first colon, checks its characters and lower-cases it. "a b:c" gives
// an empty result because of the space, as does "/tmp/x:y" because of the slash.
std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  // Refusing a colon at index 0 also ensures that `scheme` holds at least one character when its
  // first is read below.
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    // The cast matters: `std::isalnum` has undefined behaviour for negative values, which a plain
    // `char` can hold for non-ASCII bytes.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // A scheme must start with a letter, so "1a:x" gives an empty result although its characters all
  // passed the loop.
  return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : "";
}

Status check_permission(const PermissionRequest& request) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const ServiceCommand& c) { return c.name == request.command; });
  if (it == std::end(kCommands)) {
    return fail(std::string(request.command) + " not allowed. Command not found");
  }
  if (!request.from_embedded_assets) {
    return fail(std::string(request.command) + " not allowed on a page outside the application's own assets");
  }
  if (std::find(std::begin(kWindows), std::end(kWindows), request.window_label) == std::end(kWindows)) {
    return fail(std::string(request.command) + " not allowed on window \"" + std::string(request.window_label) +
                "\"");
  }
  // The scope comes from the table row, not from the request, so a caller can't choose a looser
  // one.
  if (it->scope != Scope::none) {
    // A missing target is refused rather than waved through, so a caller that forgets to fill it
    // in gets an error.
    if (!request.target) return fail(std::string(request.command) + " needs a target to check against its scope");
    if (!target_in_scope(it->scope, *request.target)) {
      return fail(std::string(request.command) + " not allowed: \"" + std::string(*request.target) +
                  "\" is outside the permitted scope");
    }
  }
  return ok();
}

}  // namespace vantly
