/*
 * Creates the Preferences window on demand, or shows and focuses the one that exists.
 * PreferencesWindow adds a flag to this: the release callback sets it, and open() reads it to
 * choose the page for a new window, then clears it.
 */
#include "shell/preferences_window.h"

#include <string>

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

void open_preferences(Host& host, const AppConfig& config, const AccentPush& push_accent, std::string_view page) {
  if (host.has_window(preferences_label)) {
    (void)host.show(preferences_label);
    (void)host.focus(preferences_label);
    // `page` is not used here: an existing window keeps the page it has.
    return;
  }
  WindowSpec spec = preferences_window_spec(config);
  spec.page = std::string(page);
  if (!host.create_window(spec)) return;
  dress_new_window(host, preferences_label, push_accent);
}

PreferencesWindow::PreferencesWindow(Host& host, const AppConfig& config, AccentPush push_accent,
                                     std::chrono::milliseconds release_delay, std::function<void()> released)
    : host_(host),
      config_(config),
      push_accent_(std::move(push_accent)),
      on_released_(std::move(released)),
      release_(host, std::string(preferences_label), release_delay, [this] {
        // The callback holds `this`, so the object must stay at its address.
        released_ = true;
        if (on_released_) on_released_();
      }) {}

void PreferencesWindow::open() {
  // A direct open_preferences call can make the window again and leave the flag set, so the host
  // is asked too.
  const bool restore = released_ && !host_.has_window(preferences_label);
  open_preferences(host_, config_, push_accent_, restore ? preferences_restore_page : "index.html");
  // If creation failed the flag stays set, and the next open still restores.
  if (host_.has_window(preferences_label)) released_ = false;
}

void PreferencesWindow::visibility_changed(bool visible) { release_.visibility_changed(visible); }

}  // namespace vantly
