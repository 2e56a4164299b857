#pragma once
#include "shell/layer.h"
// The Preferences window: created in code on first use, afterwards shown and
// focused again. Once it has stayed hidden for a while its window and page
// are let go, and the next open creates them again showing what the user left.
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/host.h"
#include "config/app_config.h"
#include "shell/hidden_release.h"
#include "shell/window_dressing.h"

namespace vantly {

inline constexpr std::string_view preferences_label = "preferences";
// How long Preferences stays hidden before its page is let go. Long enough that
// closing and reopening it at once keeps the page; a page nobody looks at costs
// tens of MiB for as long as the app runs.
inline constexpr std::chrono::milliseconds preferences_release_delay = std::chrono::seconds(60);
// The page a released window is created with again: the page restores the
// section and startup it showed from local storage.
inline constexpr std::string_view preferences_restore_page = "index.html#restore";

platform::WindowSpec preferences_window_spec(const AppConfig& config);

// Brings the Preferences window to the front, creating it with `page` when
// there is none. Never fails: every problem inside is dropped.
void open_preferences(platform::Host& host, const AppConfig& config, const AccentPush& push_accent,
                      std::string_view page = "index.html");

class PreferencesWindow {
 public:
  // `released` runs once the page was let go.
  PreferencesWindow(platform::Host& host, const AppConfig& config, AccentPush push_accent,
                    std::chrono::milliseconds release_delay = preferences_release_delay,
                    std::function<void()> released = nullptr);

  // open_preferences; after a release the new page restores what the old one showed.
  void open();
  // The host mapped (true) or unmapped (false) the window. Main thread.
  void visibility_changed(bool visible);

 private:
  platform::Host& host_;
  const AppConfig config_;  // a copy: callers may pass a temporary
  AccentPush push_accent_;
  bool released_ = false;
  std::function<void()> on_released_;
  HiddenRelease release_;
};

}  // namespace vantly
