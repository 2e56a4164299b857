#pragma once
// The targets the windowing layer logs its chatter under. The log export
// recognises those lines by these names (and the HTTP client's by its own
// `http::kLogTarget`), so a module renaming its target changes it here.
#include <string_view>

namespace vantly::log_targets {

// The web view's content view, and the window's delegate.
inline constexpr std::string_view kWindowContentView = "vantly::platform::window::content_view";
inline constexpr std::string_view kWindowDelegate = "vantly::platform::window::delegate";

}  // namespace vantly::log_targets
