#pragma once
#include "shell/layer.h"
// The status item: the app's only permanent presence on screen.
#include <string_view>

#include "platform/host.h"

namespace vantly {

inline constexpr std::string_view status_item_id = "main-tray";
inline constexpr std::string_view status_item_tooltip = "Vantly";
inline constexpr int status_icon_size = 32;

// A solid black five-pointed star, point up, on a transparent 32 x 32 ground.
platform::RgbaImage star_icon();

// The item whose clicks go to the popover's click handler.
platform::StatusItemSpec status_item_spec(platform::Host& host);

}  // namespace vantly
