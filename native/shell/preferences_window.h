#pragma once
#include "shell/layer.h"
// The Preferences window: created in code on first use, afterwards only shown
// and focused again.
#include <string_view>

#include "platform/host.h"
#include "config/app_config.h"
#include "shell/window_dressing.h"

namespace vantly {

inline constexpr std::string_view preferences_label = "preferences";

platform::WindowSpec preferences_window_spec(const AppConfig& config);

// Brings the Preferences window to the front, creating it the first time.
// Never fails: every problem inside is dropped.
void open_preferences(platform::Host& host, const AppConfig& config, const AccentPush& push_accent);

}  // namespace vantly
