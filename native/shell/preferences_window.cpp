#include "shell/preferences_window.h"

namespace vantly {

using namespace platform;

WindowSpec preferences_window_spec(const AppConfig& config) {
  return WindowSpec{
      .label = std::string(preferences_label),
      .page = "index.html",
      .title = config.product_name + " Settings",
      .size = {820, 750},
      .min_size = Size{820, 750},
      .decorations = false,
      .transparent = true,
      .resizable = true,
      .maximizable = false,
      .always_on_top = false,
      .visible = true,
      .skip_taskbar = true,
      .utility = false,
      .popup = false,
  };
}

void open_preferences(Host& host, const AppConfig& config, const AccentPush& push_accent) {
  if (host.has_window(preferences_label)) {
    (void)host.show(preferences_label);
    (void)host.focus(preferences_label);
    return;
  }
  if (!host.create_window(preferences_window_spec(config))) return;
  dress_new_window(host, preferences_label, push_accent);
}

}  // namespace vantly
