#pragma once
#include "shell/layer.h"
// The status item: the app's only permanent presence on screen. Its clicks
// drop the popover; its menu offers the few things a tray user wants without
// opening a window; a desktop that shows no tray at all is told so.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace vantly {

inline constexpr std::string_view status_item_id = "main-tray";
inline constexpr std::string_view status_item_tooltip = "Vantly";
inline constexpr int status_icon_size = 32;
inline constexpr std::string_view tray_log_target = "vantly::shell::tray";

// The menu's rows, in order; an empty label is the separator.
inline constexpr std::string_view menu_open_label = "Open Vantly";
inline constexpr std::string_view menu_refresh_label = "Refresh All";
inline constexpr std::string_view menu_preferences_label = "Preferences…";
inline constexpr std::string_view menu_updates_label = "Check for Updates…";
inline constexpr std::string_view menu_hide_figures_label = "Hide Figures";
inline constexpr std::string_view menu_quit_label = "Quit Vantly";

// Icon theme names installed by scripts/install: a symbolic star that hosts
// recolour to the panel's text colour, and fixed light and dark stars.
inline constexpr std::string_view symbolic_icon_name = "vantly-symbolic";
inline constexpr std::string_view light_icon_name = "vantly-tray-light";
inline constexpr std::string_view dark_icon_name = "vantly-tray-dark";

// Pixmap sizes: the usual panel sizes, and twice those for 2x screens.
inline constexpr int panel_pixmap_sizes[] = {16, 22, 24, 32, 44, 48, 64, 96};

// The notice shown when no panel hosts tray items.
inline constexpr std::string_view no_tray_title = "Vantly has no tray icon here";
inline constexpr std::string_view no_tray_body =
    "This desktop shows no tray icons, so Vantly's star has nowhere to appear. On GNOME, install and enable the "
    "AppIndicator extension (package gnome-shell-extension-appindicator); on other desktops, add a system tray or "
    "status notifier area to the panel. Until then, start Vantly again to open it.";
inline constexpr std::string_view open_action_key = "open";

// What the menu's rows do beyond the popover.
struct TrayActions {
  std::function<void()> open_preferences;
  std::function<void()> refresh_all;
  std::function<void()> check_for_updates;
  // "Hide Figures": asks the popover page, which owns the setting, for the state.
  std::function<void(bool hidden)> hide_figures;
  std::function<void()> quit;
  // Makes sure the popover's window is there before it is shown (a let-go page is created again).
  std::function<void()> before_popover;
};

enum class IconTone { dark, light };  // the star's colour

// Which star suits the panel: light on dark panels, dark on light ones.
IconTone icon_tone(const platform::PanelLook& look);

// Whether the desktop's tray recolours symbolic icons to its own text colour.
bool recolours_symbolic_icons(std::string_view desktop);

// A solid five-pointed star, point up, on a transparent square ground of
// `size` pixels, in one colour.
platform::RgbaImage star_icon(int size = status_icon_size, std::uint8_t shade = 0);

// The star at every panel pixmap size, in the tone.
std::vector<platform::RgbaImage> panel_pixmaps(IconTone tone);

// The item whose clicks go to the popover's click handler, without a menu.
platform::StatusItemSpec status_item_spec(platform::Host& host);

class StatusItem {
 public:
  StatusItem(platform::Host& host, TrayActions actions) : host_(host), actions_(std::move(actions)) {}

  // The item as the host shows it: icon, click handler, menu, tray reports.
  platform::StatusItemSpec spec();

  // "Open Vantly": shows the popover without a click, under the point the
  // item was last clicked at, or else at the top-right corner of the primary
  // monitor's work area. A shown popover is only focused.
  void open_popover();

  // Logs how the item reached the screen; with no tray at all, warns once
  // and sends the notice whose action opens the popover.
  void report_tray_path(platform::TrayPath path);

 private:
  platform::Host& host_;
  TrayActions actions_;
  std::optional<platform::ItemRect> last_click_;
  bool no_tray_told_ = false;
};

}  // namespace vantly
