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

// The status item's click handler: only a left-button release acts; it shows
// the hidden popover under the item or hides the shown one. Failures are ignored.
void handle_status_item_event(platform::Host& host, const platform::TrayEvent& event);

}  // namespace vantly
