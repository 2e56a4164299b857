#pragma once
// The targets our own native modules log under. The log export recognises
// the chatty ones by these names, so a module renaming its target changes
// them here.
#include <string_view>

namespace vantly::log_targets {

// The HTTP client: opening connections, and retrying requests.
inline constexpr std::string_view kHttpConnect = "vantly::http_client::connect";
inline constexpr std::string_view kHttpRetry = "vantly::http_client::retry";
// The windowing layer: the web view's content view, and the window's delegate.
inline constexpr std::string_view kWindowContentView = "vantly::platform::window::content_view";
inline constexpr std::string_view kWindowDelegate = "vantly::platform::window::delegate";

}  // namespace vantly::log_targets
