#pragma once
#include "shell/layer.h"
// What a window's page gets exactly once, when the window is created: the
// translucent backdrop, then the desktop's accent colour.
#include <functional>
#include <string_view>

#include "platform/host.h"

namespace vantly {

// Pushes the accent colour into one window's page.
using AccentPush = std::function<void(platform::Host&, std::string_view label)>;

inline void dress_new_window(platform::Host& host, std::string_view label, const AccentPush& push_accent) {
  host.apply_backdrop(label);
  if (push_accent) push_accent(host, label);
}

}  // namespace vantly
