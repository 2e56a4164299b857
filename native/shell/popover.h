#pragma once
// The popover window `main` and the status item's click handler that drops it
// under the item or puts it away.
#include <optional>
#include <string_view>

#include "platform/host.h"
#include "shell/app_config.h"

namespace vantly {

inline constexpr std::string_view popover_label = "main";
inline constexpr std::string_view popover_log_target = "vantly::shell::popover";

// Asks the popover page for its pre-open pose; a no-op until the page installed the hook.
inline constexpr std::string_view prepare_popover_script =
    "window.__vantlyPreparePopoverOpen && window.__vantlyPreparePopoverOpen();";

// Used when the window's outer size cannot be read.
inline constexpr double fallback_popover_half_width = 170;
// Gap between the item's bottom edge and the popover's top edge.
inline constexpr int popover_gap = 4;

// The popover as the app creates it at start: hidden, frameless, see-through, on top.
platform::WindowSpec popover_window_spec(const AppConfig& config);

// Where the popover's top-left corner goes: centred under the item, `popover_gap`
// below it. Trays here sit at any screen edge, so the result is kept inside the
// monitor's work area when that is known.
platform::Point place_popover(const platform::ItemRect& item, std::optional<platform::Size> outer_size,
                              std::optional<platform::PhysicalRect> work_area);

// Where the popover goes when there is no click point: the top-right corner
// of the work area, `popover_gap` in from both edges.
platform::Point corner_position(platform::PhysicalRect work_area, std::optional<platform::Size> outer_size);

// The status item's click handler: only a left-button release acts; it shows
// the hidden popover under the item or hides the shown one. Failures are ignored.
void handle_status_item_event(platform::Host& host, const platform::TrayEvent& event);

// Places the popover under the item, asks the page for its pre-open pose,
// shows and focuses it.
void show_popover_under(platform::Host& host, const platform::ItemRect& item);

// Puts the popover away: the page's pre-open pose, then hidden.
void hide_popover(platform::Host& host);

// A window asked to go away from outside the app is hidden, never closed: the
// popover on a close request or Escape, Preferences on a close request (its
// page keeps Escape for itself). Only "Quit" ends the app.
void dismiss_window(platform::Host& host, std::string_view label, platform::Dismissal why);

}  // namespace vantly
