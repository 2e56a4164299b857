/*
 * Describes the popover's window, works out where it goes and shows or hides it through `Host`. A
 * left-button release on the status item toggles it: a visible popover is hidden, otherwise it is
 * placed from the item's rectangle, told to take its pre-open pose, shown and focused. Placement
 * has two routes, one for layer-shell and one for other desktops, and both fall back to a fixed
 * width when the size is unknown.
 */
#include "shell/popover.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "services/record_log.h"

namespace vantly {

using namespace platform;

WindowSpec popover_window_spec(const AppConfig& config) {
  return WindowSpec{
      .label = std::string(popover_label),
      .page = "index.html",
      .title = config.product_name,
      .size = {310, 580},
      .min_size = std::nullopt,
      .decorations = false,
      .transparent = true,
      .resizable = false,
      .maximizable = false,
      .always_on_top = true,
      .visible = false,
      .skip_taskbar = true,
      .utility = true,
      .popup = true,
  };
}

namespace {

// Copies physical coordinates unchanged, with no scale factor applied, so both kinds of rectangle
// go through the same arithmetic.
LogicalRect as_numbers(const ItemRect& item) {
  if (const auto* physical = std::get_if<PhysicalRect>(&item)) {
    return {static_cast<double>(physical->x), static_cast<double>(physical->y),
            static_cast<double>(physical->width), static_cast<double>(physical->height)};
  }
  return std::get<LogicalRect>(item);
}

// Start 1800, length 310 and an area from 0 to 1920 give min(1800, 1610) = 1610.
int keep_within(int start, int length, int area_start, int area_length) {
  // A window larger than the area keeps its leading edge in view.
  return std::max(area_start, std::min(start, area_start + area_length - length));
}

}  // namespace

Point place_popover(const ItemRect& item, std::optional<Size> outer_size, std::optional<PhysicalRect> work_area) {
  const double half_width = outer_size ? outer_size->width / 2.0 : fallback_popover_half_width;
  const LogicalRect rect = as_numbers(item);
  // An item at x 1000, y 0, 24 wide and high, with a popover 310 wide, gives x = 1000 + 12 - 155 =
  // 857 and y = 0 + 24 + 4 = 28.
  Point position{static_cast<int>(std::trunc(rect.x + rect.width * 0.5 - half_width)),
                 static_cast<int>(std::trunc(rect.y + rect.height + popover_gap))};
  if (work_area) {
    const int width = static_cast<int>(half_width * 2);
    position.x = keep_within(position.x, width, work_area->x, work_area->width);
    // Without a size the height is unknown, so only x can be kept inside.
    if (outer_size) position.y = keep_within(position.y, outer_size->height, work_area->y, work_area->height);
  }
  return position;
}

Point corner_position(PhysicalRect work_area, std::optional<Size> outer_size) {
  const int width = outer_size ? outer_size->width : static_cast<int>(fallback_popover_half_width * 2);
  return {work_area.x + work_area.width - width - popover_gap, work_area.y + popover_gap};
}

Point place_layer_popover(const ItemRect& item, std::optional<Size> outer_size, PhysicalRect output) {
  const LogicalRect rect = as_numbers(item);
  const double x = rect.x + rect.width / 2 - output.x, y = rect.y - output.y;
  // A bottom panel's strip starts at the output's lower edge, so the far edges count as inside.
  const bool inside = x >= 0 && x <= output.width && y >= 0 && y <= output.height;
  // On an output 1080 high, y counts as on a strip below 64 or from 1016 up.
  const bool on_strip = y < panel_strip_depth || y >= output.height - panel_strip_depth;
  const bool in_corner = x < panel_strip_depth && y < panel_strip_depth;
  // An item on a bottom strip would put the popover past the output's lower edge; the clamp in
  // `place_popover` lifts it back.
  if (inside && on_strip && !in_corner) return place_popover(item, outer_size, output);
  return corner_position(output, outer_size);
}

void show_popover_under(Host& host, const ItemRect& item) {
  auto size = host.outer_size(popover_label);
  std::optional<Size> outer = size.ok() ? std::optional<Size>(*size) : std::nullopt;
  const LogicalRect rect = as_numbers(item);
  auto work_area = host.work_area_at({static_cast<int>(rect.x + rect.width / 2), static_cast<int>(rect.y)});
  Point position;
  if (host.placement() == Placement::layer_shell) {
    // Falls back to the primary work area when none is known at the item's point; without either,
    // the position isn't clamped.
    if (!work_area) work_area = host.primary_work_area();
    position = work_area ? place_layer_popover(item, outer, *work_area) : place_popover(item, outer, std::nullopt);
  } else {
    position = place_popover(item, outer, work_area);
  }
  (void)host.set_position(popover_label, position);
  if (host.placement() == Placement::layer_shell) {
    // Layer surfaces are in no window list a desktop tool can read; the log says where it went.
    write_record(RecordLevel::info, popover_log_target,
                 "Popover placed at " + std::to_string(position.x) + "," + std::to_string(position.y) +
                     " against the panel's edge (layer surface)");
  }
  (void)host.evaluate_script(popover_label, std::string(prepare_popover_script));
  (void)host.show(popover_label);
  (void)host.focus(popover_label);
}

void hide_popover(Host& host) {
  (void)host.evaluate_script(popover_label, std::string(prepare_popover_script));
  (void)host.hide(popover_label);
}

bool opens_popover(const TrayEvent& event) {
  return event.kind == TrayEventKind::click && event.button == MouseButton::left && event.state == ButtonState::up;
}

void handle_status_item_event(Host& host, const TrayEvent& event) {
  if (!opens_popover(event)) return;
  if (!host.has_window(popover_label)) return;

  auto visible = host.is_visible(popover_label);
  // An unreadable visibility counts as hidden, so the click shows the popover.
  if (visible.ok() && *visible) {
    hide_popover(host);
    return;
  }
  show_popover_under(host, event.rect);
}

void dismiss_window(Host& host, std::string_view label, Dismissal why) {
  if (label == popover_label) {
    hide_popover(host);
    return;
  }
  // Any other reason leaves a window that isn't the popover as it is.
  if (why == Dismissal::close_request) (void)host.hide(label);
}

}  // namespace vantly
