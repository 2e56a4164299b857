#pragma once
#include "shell/layer.h"
// The popover window `main` and the status item's click handler that drops it
// under the item or puts it away.
#include <optional>
#include <string_view>

#include "platform/host.h"
#include "config/app_config.h"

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

// How deep a panel strip along the top or bottom edge of an output may be, and
// how large a tray icon: a click point is read against both on layer-shell.
inline constexpr int panel_strip_depth = 64;

// Where the popover goes on a layer-shell desktop. A Wayland client has no
// global coordinates to hand over, so tray hosts there differ: some pass the
// icon's place on the output, others (waybar) the pointer's place inside the
// icon, which reads as a point in the output's top-left corner. A point is
// trusted only when it lies on a panel strip at the top or bottom edge of the
// output and outside that corner square; it is then placed as on X11.
// Otherwise the popover goes to the output's top-right corner, as when there
// is no click point at all; the icon of a right-hand tray then lies within
// the popover's span.
platform::Point place_layer_popover(const platform::ItemRect& item, std::optional<platform::Size> outer_size,
                                    platform::PhysicalRect output);

// The status item's click handler: only a left-button release acts; it shows
// the hidden popover under the item or hides the shown one. Failures are ignored.
void handle_status_item_event(platform::Host& host, const platform::TrayEvent& event);
// Whether the event is one the handler acts on: a left-button release.
bool opens_popover(const platform::TrayEvent& event);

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
