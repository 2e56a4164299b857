#pragma once
// The host services the native services answer for the pages: the log
// bridge (`plugin:log|log`) and launch at login (`plugin:autostart|*`).
// Arguments are decoded here; the shell's bridge only routes the call.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace vantly {

// `plugin:log|log` {level: 1 trace .. 5 error, message, location?}: hands the
// record to the log service under "webview" or "webview:<location>"; null.
Result<nlohmann::json> log_from_page(std::string_view command, const nlohmann::json& args);

// `plugin:autostart|enable` / `disable` (null) and `is_enabled` (boolean), on
// the installed launch-at-login service; none for another operation.
std::optional<Result<nlohmann::json>> autostart_call(std::string_view command);

}  // namespace vantly
