/*
 * Draws the tray star, picks its tone for the panel, and connects the tray item to the popover.
 * StatusItem::spec() starts from the plain status_item_spec() and adds icon names, pixmaps, a menu
 * and handlers that call back into the StatusItem, so that object must live as long as the host
 * may call them. Clicks leave their position in last_click_, which open_popover() later uses when
 * the menu or the no-tray notice opens the popover without a click.
 */
#include "shell/status_item.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "services/record_log.h"
#include "shell/popover.h"

namespace vantly {

namespace {

struct Vertex {
  double x, y;
};

// Ten corners, alternating outer and inner, starting at the top point, in a
// 32-unit square.
std::array<Vertex, 10> star_outline() {
  // The centre lies below 16 to balance the star in the square: its top point is at y = 1.4 and
  // its two lowest points near 30.3, leaving similar gaps above and below.
  constexpr double centre_x = 16.0, centre_y = 17.4, outer = 16.0, inner = outer * 0.382;
  std::array<Vertex, 10> corners{};
  for (int i = 0; i < 10; ++i) {
    // Starts at -90 degrees, which is up because y grows downwards, and advances 36 degrees per
    // corner.
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double radius = i % 2 == 0 ? outer : inner;
    corners[i] = {centre_x + radius * std::cos(angle), centre_y + radius * std::sin(angle)};
  }
  return corners;
}

bool inside(const std::array<Vertex, 10>& polygon, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vertex& a = polygon[i];
    const Vertex& b = polygon[j];
    // Each edge crossed by a ray going right from the point flips the answer, so an odd count
    // means inside. The first test rejects horizontal edges, which keeps the division from ever
    // having a zero divisor, and counts a corner shared by two edges consistently.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The desktop names in XDG_CURRENT_DESKTOP ("ubuntu:GNOME"), compared without case.
bool names_desktop(std::string_view desktops, std::string_view name) {
  std::size_t start = 0;
  while (start <= desktops.size()) {
    // The last name has no colon after it, so the end is capped at the length. "ubuntu:GNOME"
    // yields 0 to 6, then 7 to 12; start becomes 13 and the loop ends.
    const std::size_t end = std::min(desktops.find(':', start), desktops.size());
    const std::string_view part = desktops.substr(start, end - start);
    if (std::ranges::equal(part, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); })) return true;
    start = end + 1;
  }
  return false;
}

bool mentions_dark(std::string_view theme) {
  std::string lower(theme);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("dark") != std::string::npos;
}

}  // namespace

// A dark preference or a theme name containing "dark" settles it first; the desktop's name matters
// only after that. With a light theme, "ubuntu:GNOME" still gets the light star, while KDE gets
// the dark one.
IconTone icon_tone(const platform::PanelLook& look) {
  if (look.prefers_dark || mentions_dark(look.theme_name)) return IconTone::light;
  // Panels that are dark in a light theme too: GNOME Shell's top bar, Xfce's
  // panel (dark mode by default), waybar's default style on sway and Hyprland.
  for (std::string_view desktop : {"GNOME", "XFCE", "sway", "Hyprland"}) {
    if (names_desktop(look.desktop, desktop)) return IconTone::light;
  }
  return IconTone::dark;
}

bool recolours_symbolic_icons(std::string_view desktop) {
  return names_desktop(desktop, "GNOME") || names_desktop(desktop, "KDE");
}

platform::RgbaImage star_icon(int size, std::uint8_t shade) {
  // Coverage from 4 x 4 samples per pixel gives the edges a smooth alpha.
  constexpr int samples = 4;
  const auto outline = star_outline();
  // Converts pixels to the outline's 32 units: a 16-pixel icon has 2 units per pixel, a 64-pixel
  // one 0.5.
  const double unit = static_cast<double>(status_icon_size) / size;
  platform::RgbaImage image{size, size, {}};
  image.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int covered = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          // Samples sit at the middle of each quarter pixel, at offsets 0.125, 0.375, 0.625 and
          // 0.875.
          covered += inside(outline, (px + (sx + 0.5) / samples) * unit, (py + (sy + 0.5) / samples) * unit);
        }
      }
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      pixel[0] = pixel[1] = pixel[2] = shade;
      // Scales 0 to 16 hits to 0 to 255: 8 hits give 127. The colour bytes stay at the full shade
      // whatever the alpha.
      pixel[3] = static_cast<std::uint8_t>(covered * 255 / (samples * samples));
    }
  }
  return image;
}

std::vector<platform::RgbaImage> panel_pixmaps(IconTone tone) {
  // Near-white and near-black, as panels draw their own text.
  const std::uint8_t shade = tone == IconTone::light ? 0xf6 : 0x2e;
  std::vector<platform::RgbaImage> pixmaps;
  for (int size : panel_pixmap_sizes) pixmaps.push_back(star_icon(size, shade));
  return pixmaps;
}

platform::StatusItemSpec status_item_spec(platform::Host& host) {
  return platform::StatusItemSpec{
      .id = std::string(status_item_id),
      .tooltip = std::string(status_item_tooltip),
      .icon = star_icon(),
      .icon_is_template = true,
      .icon_name = {},
      .pixmaps = {},
      .menu = {},
      .on_event = [&host](const platform::TrayEvent& event) { handle_status_item_event(host, event); },
      .on_tray_path = nullptr,
  };
}

platform::StatusItemSpec StatusItem::spec() {
  using platform::MenuRow;
  // The look is read once per call, so a spec keeps the icon and tone that suited the panel at
  // that moment.
  const platform::PanelLook look = host_.panel_look();
  const IconTone tone = icon_tone(look);
  platform::StatusItemSpec spec = status_item_spec(host_);
  // Recolouring desktops get the symbolic name whatever the tone; the pixmaps below still follow
  // the tone.
  spec.icon_name = std::string(recolours_symbolic_icons(look.desktop) ? symbolic_icon_name
                               : tone == IconTone::light                ? light_icon_name
                                                                        : dark_icon_name);
  spec.pixmaps = panel_pixmaps(tone);
  spec.on_event = [this](const platform::TrayEvent& event) {
    // Clicks that open nothing still tell where the item is.
    if (event.kind == platform::TrayEventKind::click) last_click_ = event.rect;
    // Must run before the event is handled, so that a popover page let go earlier has its window
    // back by then.
    if (opens_popover(event) && actions_.before_popover) actions_.before_popover();
    handle_status_item_event(host_, event);
  };
  // Wraps a copy of the action so that choosing a row whose action is unset does nothing, where
  // calling an empty std::function would throw.
  auto run = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  spec.menu = {
      MenuRow{std::string(menu_open_label), [this] { open_popover(); }, nullptr},
      MenuRow{std::string(menu_refresh_label), run(actions_.refresh_all), nullptr},
      MenuRow{std::string(menu_preferences_label), run(actions_.open_preferences), nullptr},
      MenuRow{std::string(menu_updates_label), run(actions_.check_for_updates), nullptr},
      MenuRow{std::string(menu_hide_figures_label), nullptr,
              [this](bool hidden) {
                if (actions_.hide_figures) actions_.hide_figures(hidden);
              }},
      MenuRow{"", nullptr, nullptr},
      MenuRow{std::string(menu_quit_label), run(actions_.quit), nullptr},
  };
  spec.on_tray_path = [this](platform::TrayPath path) { report_tray_path(path); };
  return spec;
}

void StatusItem::open_popover() {
  if (actions_.before_popover) actions_.before_popover();
  // The window can still be missing here if there is no before_popover action or it could not
  // create one.
  if (!host_.has_window(popover_label)) return;
  auto visible = host_.is_visible(popover_label);
  // A failed visibility query counts as hidden, so the popover is shown anyway.
  if (visible.ok() && *visible) {
    (void)host_.focus(popover_label);
    return;
  }
  if (last_click_) {
    show_popover_under(host_, *last_click_);
    return;
  }
  // Both lookups may fail: an unknown size is passed on as empty, and without a work area the
  // position is left alone.
  auto size = host_.outer_size(popover_label);
  if (auto area = host_.primary_work_area()) {
    (void)host_.set_position(popover_label,
                             corner_position(*area, size.ok() ? std::optional<platform::Size>(*size) : std::nullopt));
  }
  (void)host_.evaluate_script(popover_label, std::string(prepare_popover_script));
  (void)host_.show(popover_label);
  (void)host_.focus(popover_label);
}

void StatusItem::report_tray_path(platform::TrayPath path) {
  switch (path) {
    case platform::TrayPath::status_notifier:
      write_record(RecordLevel::info, tray_log_target, "Tray: StatusNotifierItem registered with the watcher");
      return;
    case platform::TrayPath::xembed:
      write_record(RecordLevel::info, tray_log_target, "Tray: icon in the XEmbed system tray");
      return;
    case platform::TrayPath::none:
      write_record(RecordLevel::warn, tray_log_target,
                   "Tray: no StatusNotifierWatcher and no XEmbed system tray; the status item shows nowhere");
      // The warning above is recorded at every such report; this flag limits only the notice to
      // one per StatusItem.
      if (no_tray_told_) return;
      no_tray_told_ = true;
      host_.notify(platform::Notice{
          .title = std::string(no_tray_title),
          .body = std::string(no_tray_body),
          .actions = {{std::string(open_action_key), std::string(menu_open_label)}},
          .on_action =
              [this](std::string_view key) {
                if (key == open_action_key) open_popover();
              },
      });
      return;
  }
}

}  // namespace vantly
