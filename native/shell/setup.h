#pragma once
#include "shell/layer.h"
// The one-time setup step that runs when the event loop is ready.
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "shell/window_dressing.h"

namespace vantly {

struct SetupSteps {
  std::function<Status()> register_updater;
  AccentPush push_accent;
};

// The fatal line for a setup step that failed with `error`.
std::string setup_failure_message(std::string_view error);

// The fatal line when the popover window is missing at setup.
std::string missing_popover_message();

// In order: accessory mode, updater registration, status item, then the
// popover's backdrop and accent colour. Fails with the complete fatal line.
Status setup(platform::Host& host, const SetupSteps& steps);

}  // namespace vantly
