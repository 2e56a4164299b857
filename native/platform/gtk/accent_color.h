#pragma once
#include "platform/gtk/layer.h"
// The desktop's accent colour on Linux, for the GTK host's accent_color().
#include <array>
#include <optional>

namespace vantly::platform::gtk {

// The desktop portal's appearance accent colour when the desktop publishes
// one, else the GTK theme's selection colour; red, green, blue in 0..1.
// Call on the main thread once GTK is initialised.
std::optional<std::array<double, 3>> read_accent_color();

}  // namespace vantly::platform::gtk
